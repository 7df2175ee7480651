/*
 * Gives an EQingheError's own QString, any other exception's what() as UTF-8.
 */
#include "services/errors.h"

QString ErrorText(const std::exception& e) {
  if (auto* q = dynamic_cast<const EQingheError*>(&e)) return q->Message();
  return QString::fromUtf8(e.what());
}
