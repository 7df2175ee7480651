#pragma once

#include <QString>
#include <QStringList>

// The operator's sheet and printer settings: "name=value" lines kept in the
// order of the file, duplicates and hand-written lines included. Read once at
// start, changed in memory, written back once at exit when modified. Lines
// the program did not change go back byte for byte, each with its own line
// end; a line the program adds ends in CR LF.
// User-interface thread only.
class TAppConfig {
 public:
  // Uses AppConfigDir() + ApplicationName + ".cfg" unless a file name is given.
  explicit TAppConfig(const QString& fileName = QString());
  ~TAppConfig();

  void Load();
  QString ReadValue(const QString& name) const;
  void WriteValue(const QString& name, const QString& value);
  // Writes the file when modified. A failure is swallowed and Modified stays
  // true: losing a sheet setting must never disturb the operator.
  void Save();

  const QString& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  const QStringList& Lines() const { return FLines; }

  // Typed reads with the caller's default for a missing, empty or bad value.
  double ReadReal(const QString& name, double def) const;
  int ReadInteger(const QString& name, int def) const;
  // Shortest decimal form with up to 15 significant digits: 100, 12.5.
  static QString RealToText(double v);

 private:
  QString FFileName;
  QStringList FLines;
  // The bytes of each line as read from the file; a null entry for a line
  // the program wrote. Parallel to FLines.
  QList<QByteArray> FRawLines;
  // The line end of each line: as read ("\r\n", "\n", "\r"; empty for a
  // last line without one), "\r\n" for a line the program added. A line
  // keeps its own when its value is replaced. Parallel to FLines.
  QList<QByteArray> FLineEnds;
  bool FModified = false;
};

// The process-wide store, created at start before any window and destroyed
// (after a Save) at exit.
extern TAppConfig* AppConfig;
