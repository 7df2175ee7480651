// libFuzzer target: an ERP code list from an arbitrary stored value, looked
// up with an arbitrary code. Checks what the pick lists and the card
// look-ups rely on.
#include "production/erp_cfg.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is "value \0 code".
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  qsizetype nul = bytes.indexOf('\0');
  QString value = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
  QString code = nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1));

  TErpConfig list(QStringLiteral("原料类型"));
  list.SetText(value);
  const QString text = list.ValuesText();
  for (const QString& line : list.Lines())
    if (line.contains('\r') || line.contains('\n')) __builtin_trap();
  if (list.Count() > 0 && text.split(QStringLiteral("\r\n")).size() != list.Count())
    __builtin_trap();
  if (list.Count() == 0 && !text.isEmpty()) __builtin_trap();
  const QString found = list.ReadValue(code);
  // A found name is the display name of a line whose code matches.
  if (!found.isEmpty()) {
    bool seen = false;
    for (const QString& line : list.Lines()) {
      qsizetype bar = line.indexOf('|');
      if (bar >= 0 && QStringView(line).left(bar).compare(code, Qt::CaseInsensitive) == 0) {
        seen = line.mid(bar + 1) == found;
        break;
      }
    }
    if (!seen) __builtin_trap();
  }
  return 0;
}
