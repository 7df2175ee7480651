/*
 * String rules without state: which workrooms to offer, which batches show fibers, and how a
 * workroom text becomes a digit and then a caption.
 */
#include "app/entry_rules.h"

QStringList DefaultRewindWorkrooms() {
  return {QStringLiteral("总部.包覆一部.一车间"), QStringLiteral("总部.包覆一部.二车间"),
          QStringLiteral("总部.包覆二部.三车间"), QStringLiteral("总部.包覆三部.五车间"),
          QStringLiteral("总部.包覆三部.六车间"), QStringLiteral("总部.包覆四部.二车间"),
          QStringLiteral("总部.包覆四部.四车间"), QStringLiteral("岚溪.七车间")};
}

bool BatchShowsFibers(const QString& trimmedBatch) {
  return trimmedBatch.startsWith('K') || trimmedBatch.startsWith('T');
}

QString RewindSourceOfWorkroom(const QString& workroom) {
  static const QString numerals = QStringLiteral("一二三四五六七八九");
  // Numerals are tried from 一 upward, so a text holding both 五车间 and 二车间 gives 2, whichever comes
  // first in it.
  for (int i = 0; i < numerals.size(); ++i)
    if (workroom.contains(numerals.at(i) + QStringLiteral("车间"))) return QString::number(i + 1);
  return QString();
}

QString RewindSourceCaption(const QString& source) {
  return source.isEmpty() ? QStringLiteral("包纱来源") : QStringLiteral("包纱来源（%1）").arg(source);
}
