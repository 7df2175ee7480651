/*
 * Connects tests to a private print server through small text files in one folder, and finds the
 * PDF files its queues produce. A test selects the server first, notes the files already there,
 * prints, then waits for a file that was not in that list.
 */
#include "tests/app/cups_queue.h"

#include "tests/app/pdf_labels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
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
  // Runs once per process; later calls repeat the first answer, even if the file has changed
  // since.
  static const bool set = [] {
    const QString server = ReadLine(Dir() + "/cups_server");
    if (!server.isEmpty()) qputenv("CUPS_SERVER", server.toUtf8());
    return !server.isEmpty();
  }();
  return set;
}

QStringList TCupsQueue::OutFiles(const QString& outDir) {
  QStringList out;
  // QDir::Time alone sorts newest first; Reversed makes it oldest first.
  for (const QFileInfo& f : QDir(outDir.isEmpty() ? Dir() + "/out" : outDir).entryInfoList({"*.pdf"}, QDir::Files,
                                                                QDir::Time | QDir::Reversed))
    out.append(f.absoluteFilePath());
  return out;
}

QString TCupsQueue::WaitForNewOutput(const QStringList& before, const QString& outDir) {
  QElapsedTimer t;
  t.start();
  // The limit is tested only between passes, so the waits inside a pass can run beyond the 120
  // seconds.
  while (t.elapsed() < 120000) {
    for (const QString& f : OutFiles(outDir)) {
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

QRectF TCupsQueue::SheetOnPage(const QString& queue, double widthMm, double heightMm) {
  QPrinter printer(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
  const QRectF paint = printer.pageLayout().paintRectPoints();
  // Millimetres to points, 72 to the inch of 25.4 mm: a 100 mm width becomes about 283.5.
  return QRectF(paint.left(), paint.top(), widthMm / 25.4 * 72, heightMm / 25.4 * 72);
}
