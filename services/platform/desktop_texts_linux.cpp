#include "services/platform/desktop_texts.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>

QStringList QtTranslationFolders() {
  // Debian's qt6-translations-l10n puts them where Qt itself looks.
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QStringLiteral("/usr/share/qt6/translations")};
}

namespace {
// The CUPS server this program prints through, found as the CUPS library
// finds it: CUPS_SERVER, else ServerName in the user's client.conf, else in
// the system's. Empty when none is named (this computer's own server).
QString NamedCupsServer() {
  const QString fromEnvironment = qEnvironmentVariable("CUPS_SERVER").trimmed();
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  for (const QString& name :
       {QDir::homePath() + QStringLiteral("/.cups/client.conf"), QStringLiteral("/etc/cups/client.conf")}) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) continue;
    while (!file.atEnd()) {
      // "ServerName value", blanks or tabs between; a line without a value
      // names nothing.
      const QStringList words =
          QString::fromUtf8(file.readLine()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                   Qt::SkipEmptyParts);
      if (words.size() >= 2 && words[0].compare(QLatin1String("ServerName"), Qt::CaseInsensitive) == 0)
        return words[1];
    }
  }
  return QString();
}

// host[:port] of a named server's web pages, or empty for a local socket.
QString CupsWebAddress(QString server) {
  if (server.isEmpty() || server.startsWith(QLatin1Char('/'))) return QString();
  server = server.section(QLatin1Char('/'), 0, 0);  // host:port/version=1.1
  if (server.startsWith(QLatin1Char('['))) {      // [v6 address]:port
    return server.contains(QLatin1String("]:")) ? server : server + QStringLiteral(":631");
  }
  if (server.count(QLatin1Char(':')) > 1) return QStringLiteral("[%1]:631").arg(server);
  return server.contains(QLatin1Char(':')) ? server : server + QStringLiteral(":631");
}
}  // namespace

QString LastingPrinterSettingsNote() {
  // Where a desk of this system keeps them: the desktop's printer settings,
  // which reach this computer's own CUPS server. A server named for this
  // program (the demo's private one, a print server) is one they do not
  // reach: its own pages it is.
  const QString web = CupsWebAddress(NamedCupsServer());
  if (!web.isEmpty() && web != QLatin1String("localhost:631"))
    return QStringLiteral("如果要设置一直有效，需要在本程序所用的 CUPS 页面 http://%1/printers/ 中设置打印机。")
        .arg(web);
  return QStringLiteral("如果要设置一直有效，需要在系统设置的“打印机”中设置打印机。");
}
