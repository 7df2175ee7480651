#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// A named code list of the ERP (table ct_config): one entry per line of the
// stored value, each a code, "|" and a display name. The code is the text
// before the first "|", compared without regard to letter case; a line
// without "|" has no code and its whole text is its display name. Nothing is
// trimmed.
class TErpConfig {
 public:
  // An empty list named after the ct_config row it is read from.
  explicit TErpConfig(const QString& cfgName);

  // The list read from the ERP database on the calling thread's ERP
  // connection (no row, or an empty value: an empty list). Database errors
  // pass to the caller.
  static std::unique_ptr<TErpConfig> Create(const QString& cfgName);

  const QString& CfgName() const { return FCfgName; }

  // Reads the list from ct_config, replacing the lines.
  void Load();
  // The lines of a stored value: CR LF, LF and CR each end a line; a line
  // break at the very end gives no empty last entry.
  void SetText(const QString& value);

  const QStringList& Lines() const { return FLines; }
  int Count() const { return int(FLines.size()); }

  // The display name of the first line whose code equals code; empty when
  // there is none.
  QString ReadValue(const QString& code) const;
  // All display names in order, CR LF between them (none after the last).
  QString ValuesText() const;
  // The display name of one line.
  static QString DisplayName(const QString& line);

  static constexpr QChar Separator = u'|';

 private:
  QString FCfgName;
  QStringList FLines;
};

// The process-wide lists "原料类型" and "原料特性", created and loaded on first
// use (from any thread: see db/create_once.h) and kept for the run.
TErpConfig& RawMaterialTypes();
TErpConfig& RawMaterialTraits();
// Tests only: forget both lists so the next call reads them again.
void ResetErpConfigsForTest();
