/*
 * Writes the text as UTF-8 and flushes it at once.
 */
#include "services/platform/console.h"

void PrintForPerson(std::FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
  std::fflush(stream);
}
