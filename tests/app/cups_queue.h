#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

// The private CUPS server of the test run (scripts/testcups.sh) and the PDF
// files its cups-pdf queues write.
struct TCupsQueue {
  static QString Dir();  // QINGHE_TEST_CUPS_DIR
  // Why the queues cannot work here, or empty.
  static QString Unavailable();
  // Points the CUPS library at the private server. The library reads
  // CUPS_SERVER once, at its first use: call this before anything (Qt
  // included) asks for printers. False when the server did not start.
  static bool UseServer();
  // The PDF files the queues have written so far, oldest first; in
  // `outDir` when given (another server's queues), else in the test run's.
  static QStringList OutFiles(const QString& outDir = QString());
  // Waits for a file not in `before` and for it to be complete; empty on
  // time-out.
  static QString WaitForNewOutput(const QStringList& before, const QString& outDir = QString());
  // Where a sheet of the given size lies on a page of the queue: at the
  // top-left of its printable area, in points from the page's top-left.
  static QRectF SheetOnPage(const QString& queue, double widthMm = 100, double heightMm = 25);
};
