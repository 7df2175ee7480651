#include "services/app_runtime.h"

#include <QByteArrayView>
#include <QFile>

#include <cstring>

namespace {
// "QINGHE-RUNTIME{", taken from the record itself: a copy of it elsewhere in
// the executable would be found as a second record.
QByteArrayView RecordStart() {
  const char* brace = std::strchr(APP_RUNTIME_RECORD, '{');
  return QByteArrayView(APP_RUNTIME_RECORD, brace ? brace - APP_RUNTIME_RECORD + 1 : 0);
}

// No runtime text comes near this; a record without its end this soon is
// no record.
constexpr qsizetype kLongestText = 4096;
}  // namespace

QString RuntimeFingerprint() {
  const QByteArrayView record(APP_RUNTIME_RECORD, qsizetype(std::strlen(APP_RUNTIME_RECORD)));
  const qsizetype start = RecordStart().size();
  return QString::fromUtf8(record.sliced(start, record.size() - start - 1));
}

QByteArray RuntimeRecord(const QString& fingerprint) {
  return RecordStart().toByteArray() + fingerprint.toUtf8() + '}';
}

QString RuntimeFingerprintOf(const QString& executable) {
  QFile f(executable);
  if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return QString();
  uchar* mapped = f.map(0, f.size());
  if (!mapped) return QString();
  const QByteArrayView bytes(reinterpret_cast<const char*>(mapped), f.size());
  const QByteArrayView start = RecordStart();
  QByteArray found;
  bool none = true;
  for (qsizetype at = bytes.indexOf(start); at >= 0; at = bytes.indexOf(start, at + 1)) {
    const qsizetype from = at + start.size();
    const qsizetype end = bytes.sliced(from, std::min(kLongestText, bytes.size() - from)).indexOf('}');
    if (end < 0) continue;
    const QByteArray text = bytes.sliced(from, end).toByteArray();
    if (!none && text != found) return QString();  // two runtimes: neither is believed
    found = text;
    none = false;
  }
  return QString::fromUtf8(found);
}
