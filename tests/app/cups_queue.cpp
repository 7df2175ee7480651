#include "tests/app/cups_queue.h"

#include "tests/app/pdf_labels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
QString ReadLine(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll()).trimmed();
}
}  // namespace

QString TCupsQueue::Dir() { return qEnvironmentVariable("QINGHE_TEST_CUPS_DIR"); }

QString TCupsQueue::Unavailable() {
  if (Dir().isEmpty()) return QStringLiteral("QINGHE_TEST_CUPS_DIR is not set");
  return ReadLine(Dir() + "/unavailable");
}

bool TCupsQueue::UseServer() {
  static const bool set = [] {
    const QString server = ReadLine(Dir() + "/cups_server");
    if (!server.isEmpty()) qputenv("CUPS_SERVER", server.toUtf8());
    return !server.isEmpty();
  }();
  return set;
}

QStringList TCupsQueue::OutFiles() {
  QStringList out;
  for (const QFileInfo& f : QDir(Dir() + "/out").entryInfoList({"*.pdf"}, QDir::Files,
                                                                QDir::Time | QDir::Reversed))
    out.append(f.absoluteFilePath());
  return out;
}

QString TCupsQueue::WaitForNewOutput(const QStringList& before) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 120000) {
    for (const QString& f : OutFiles()) {
      if (before.contains(f)) continue;
      // cups-pdf writes the file and then hands it over; wait until its size
      // stays put and it reads as a PDF.
      const qint64 size = QFileInfo(f).size();
      QTest::qWait(500);
      if (size > 0 && QFileInfo(f).size() == size && TPdfLabels(f).Error().isEmpty()) return f;
    }
    QTest::qWait(200);
  }
  return QString();
}
