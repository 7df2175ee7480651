// Prints a machine's labels to a PDF through the code the "打印" button uses:
// the sheet rectangle from the printer's resolution, the sheets last first,
// each cell through the label painter, on Qt's PDF writer.
//
//   print_job [--machines N] [--out FILE] [--dpi D] [--rounds R]
//
// N machines of 312 spindles (12, 13, ...; 312 labels each), every line and
// the quality mark on, batch K1234, spec 20D/70D, twist 上S下Z, nylon
// 半光 有光, date 2024-03-01, 2 x 4 labels on 100 x 25 mm paper. Prints one
// line per figure: name, tab, value.
#include "labels/fonts.h"
#include "labels/label_entries.h"
#include "labels/positions.h"
#include "labels/sheet_layout.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {
TLabelEntries JobEntries(int machines) {
  TLabelEntries e;
  e.CySpec = QStringLiteral("20D/70D");
  e.CyNo = QStringLiteral("K1234");
  e.DirsIndex = 0;  // 上S下Z
  e.NylonClass = QStringLiteral("半光");
  e.NylonGloss = QStringLiteral("有光");
  e.QualityIndex = 1;
  e.QualityItems = {QStringLiteral("无"), QStringLiteral("优等品①"), QStringLiteral("一等品②"),
                    QStringLiteral("一等品A③")};
  e.Date = QDate(2024, 3, 1);
  TCoveredRange range{true, true, true, true, 1, JCountForSpindles(312)};
  for (int m = 12; m < 12 + machines; ++m)
    e.Positions += BuildCoveredNames(QString::number(m), 312, range);
  return e;
}

// One whole job: open the printer, draw every sheet, close the document.
double PrintOnce(const TLabelEntries& e, const QString& out, int dpi) {
  QElapsedTimer t;
  t.start();
  // The PDF device itself: Qt's PDF engine, as QPrinter uses it in PDF mode,
  // without asking CUPS for a default printer first (the peer writes its PDF
  // without a print system too). The drawing is the 打印 button's own code.
  QPdfWriter printer(out);
  printer.setResolution(dpi);
  printer.setPageSize(QPageSize(QSizeF(100, 25), QPageSize::Millimeter));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QVector<int> indexes(e.Positions.size());
  std::iota(indexes.begin(), indexes.end(), 0);
  TSheetSpec sheet;  // 100 x 25 mm, 2 x 4, no offsets
  QPainter painter;
  if (!painter.begin(&printer)) {
    std::fprintf(stderr, "print_job: cannot write %s\n", qPrintable(out));
    std::exit(1);
  }
  PrintSheets(painter, printer, printer.logicalDpiX(), printer.logicalDpiY(), sheet, indexes, e);
  painter.end();
  return t.nsecsElapsed() / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer process;
  process.start();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int machines = 1, dpi = 300, rounds = 1;
  QString out = QStringLiteral("/tmp/qinghe-print-job.pdf");
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--machines"))
      machines = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--dpi"))
      dpi = std::max(72, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--rounds"))
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--out"))
      out = QString::fromLocal8Bit(argv[i + 1]);
  }
  KeepFreedMemoryForPrinting();  // as the program does at start
  QGuiApplication app(argc, argv);
  RegisterFontSubstitutions();
  const TLabelEntries e = JobEntries(machines);
  const double startMs = process.nsecsElapsed() / 1e6;

  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) ms.push_back(PrintOnce(e, out, dpi));
  const double first = ms.front();
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const int labels = e.Positions.size();
  std::printf("labels\t%d\n", labels);
  std::printf("pages\t%d\n", (labels + 7) / 8);
  std::printf("startup_ms\t%.1f\n", startMs);
  std::printf("first_job_ms\t%.1f\n", first);
  std::printf("job_ms\t%.1f\n", median);
  std::printf("per_label_us\t%.1f\n", median * 1000 / labels);
  return 0;
}
