#pragma once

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
  // The PDF files the queues have written so far, oldest first.
  static QStringList OutFiles();
  // Waits for a file not in `before` and for it to be complete; empty on
  // time-out.
  static QString WaitForNewOutput(const QStringList& before);
};
