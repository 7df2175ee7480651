#include "services/app_cfg.h"

#include "services/app_identity.h"
#include "services/platform/files.h"
#include "services/text_lines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cmath>


TAppConfig* AppConfig = nullptr;

TAppConfig::TAppConfig(const QString& fileName)
    : FFileName(fileName.isEmpty() ? AppConfigDir() + ApplicationName + ".cfg" : fileName) {
  QDir().mkpath(QFileInfo(FFileName).absolutePath());
  Load();
}

TAppConfig::~TAppConfig() {
  if (FModified) Save();
}

void TAppConfig::Load() {
  FLines.clear();
  FRawLines.clear();
  FLineEnds.clear();
  QFile f(FFileName);
  // An unreadable file is treated like a missing one: the defaults apply.
  if (f.open(QIODevice::ReadOnly)) {
    FRawLines = SplitByteLines(f.readAll(), FLineEnds);
    for (const QByteArray& raw : FRawLines) {
      // A byte-order mark is not recognised: it stays part of the first line.
      QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
      FLines.append(decode(raw));
    }
  }
  FModified = false;
}

QString TAppConfig::ReadValue(const QString& name) const {
  int i = IndexOfName(FLines, name, '=');
  return i < 0 ? QString() : ValueOfLine(FLines.at(i), '=');
}

void TAppConfig::WriteValue(const QString& name, const QString& value) {
  const QString line = name + '=' + value;
  int i = IndexOfName(FLines, name, '=');
  if (i < 0) {
    FLines.append(line);
    FRawLines.append(QByteArray());
    FLineEnds.append(QByteArrayLiteral("\r\n"));
  } else {
    FLines[i] = line;
    FRawLines[i] = QByteArray();
  }
  FModified = true;
}

void TAppConfig::Save() {
  if (!FModified) return;
  QByteArray data;
  for (int i = 0; i < FLines.size(); ++i) {
    // A line as it was read goes back as it was, even when it is not UTF-8.
    const QByteArray& raw = FRawLines.at(i);
    data += raw.isNull() ? FLines.at(i).toUtf8() : raw;
    // The file's last line may have had no line end; it stays so while it
    // is the last one.
    const QByteArray& end = FLineEnds.at(i);
    data += end.isEmpty() && i + 1 < FLines.size() ? QByteArrayLiteral("\r\n") : end;
  }
  // Written to a temporary file and renamed once all of it is on the disk, so
  // a failure half-way (a full disk) leaves the previous settings intact.
  QSaveFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly)) return;
  if (f.write(data) != data.size()) {
    f.cancelWriting();
    return;
  }
  if (CommitWhole(f)) FModified = false;
}

double TAppConfig::ReadReal(const QString& name, double def) const {
  bool ok = false;
  double v = ReadValue(name).toDouble(&ok);
  return ok && std::isfinite(v) ? v : def;
}

int TAppConfig::ReadInteger(const QString& name, int def) const {
  bool ok = false;
  int v = ReadValue(name).toInt(&ok);
  return ok ? v : def;
}

QString TAppConfig::RealToText(double v) { return QString::number(v, 'g', 15); }
