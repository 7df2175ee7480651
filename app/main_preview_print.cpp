// The preview of the first sheet, printing every sheet, and the printer set-up.
#include "app/main_window.h"

#include "app/controls.h"
#include "labels/qt_draw_surface.h"
#include "labels/sheet_layout.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

void TfmMain::SetupPreviewAndPrinting() {
  pb->OnPaint = [this](QPainter& p) { Guard([&] { PaintPreview(p); }); };
  connect(sbtRefreshPreview, &QPushButton::clicked, this,
          [this] { Guard([this] { RefreshPreviewClicked(); }); });
  connect(sbtPrint, &QPushButton::clicked, this, [this] { Guard([this] { PrintClicked(); }); });
  connect(sbtPrinterSetup, &QToolButton::clicked, this,
          [this] { Guard([this] { PrinterSetupClicked(); }); });
}

TSheetSpec TfmMain::SheetSpec() const {
  TSheetSpec s;
  s.PaperWidth = fePaperWidth->value();
  s.PaperHeight = fePaperHeight->value();
  s.Rows = seLabelRows->value();
  s.Cols = seLabelCols->value();
  s.OffsetTop = feOffsetTop->value();
  s.OffsetLeft = feOffsetLeft->value();
  return s;
}

void TfmMain::CollectPrintIndexes() {
  FPrintIndexes.clear();
  const bool selectedOnly = chbPrintSelectedOnly->isChecked();
  for (int i = 0; i < lbxSpindleNum->count(); ++i)
    if (!selectedOnly || lbxSpindleNum->item(i)->isSelected()) FPrintIndexes.append(i);
}

void TfmMain::DrawSheet(TDrawSurface& canvas, const TRect& rect, int first) {
  ::DrawSheet(canvas, rect, first, SheetSpec(), FPrintIndexes, LabelEntries());
}

void TfmMain::PaintPreview(QPainter& painter) {
  const TSheetSpec sheet = SheetSpec();
  FPreviewRect = PreviewSheetRect(pb->width(), pb->height(), sheet);
  DrawPreviewGrid(painter, pb->rect(), palette().color(QPalette::Window), FPreviewRect, sheet);
  const int cw = FPreviewRect.Width() / sheet.Cols;
  const int ch = FPreviewRect.Height() / sheet.Rows;
  if (cw > 20 && ch > 10 && CheckInputs(true)) {
    CollectPrintIndexes();
    TQtDrawSurface surface(painter);
    DrawSheet(surface, FPreviewRect, 0);
  }
}

void TfmMain::RefreshPreviewClicked() {
  if (CheckInputs(false)) pb->repaint();
}

QPrinter& TfmMain::CurrentPrinter() {
  const QString name = cbxPrinters->currentText();
  std::unique_ptr<QPrinter>& printer = FPrinters[name];
  if (!printer) printer = Ui().CreatePrinter(name);
  return *printer;
}

bool TfmMain::CheckPrinter() {
  if (cbxPrinters->count() == 0) {
    Ui().ShowInfo(QStringLiteral("系统没有安装打印机"));
    return false;
  }
  if (cbxPrinters->currentIndex() < 0) {
    Ui().ShowInfo(QStringLiteral("请选择打印机"));
    cbxPrinters->setFocus();
    return false;
  }
  CurrentPrinter();
  return true;
}

void TfmMain::PrintClicked() {
  if (!CheckInputs(false) || !CheckPrinter()) return;
  pb->update();
  SaveSheetSettings();
  QPrinter& printer = CurrentPrinter();
  CollectPrintIndexes();
  if (FPrintIndexes.isEmpty()) {
    Ui().ShowInfo(lbxSpindleNum->count() == 0 ? QStringLiteral("没有要打印的标签")
                                              : QStringLiteral("没有选中要打印的标签"));
    return;
  }
  {
    TBusyCursor busy;
    QPainter painter;
    // Named as the operator chose it; the device may not know its own name.
    const QString name = cbxPrinters->currentText();
    if (!painter.begin(&printer))
      throw EQingheError(QStringLiteral("打印机无法开始打印：%1").arg(name));
    PrintSheets(painter, printer, printer.logicalDpiX(), printer.logicalDpiY(), SheetSpec(),
                FPrintIndexes, LabelEntries());
    if (!painter.end()) throw EQingheError(QStringLiteral("打印失败：%1").arg(name));
  }
  RefreshPreviewClicked();
}

void TfmMain::PrinterSetupClicked() {
  if (!CheckPrinter()) return;
  Ui().ShowInfo(QStringLiteral("在这里设置打印机，只对当前有效，一旦程序退出，打印设置将丢失。") +
                "\r\n" +
                QStringLiteral("如果要设置一直有效，需要在Windows的控制面板中设置打印机。"));
  const QString chosen = cbxPrinters->currentText();
  QPrinter& printer = CurrentPrinter();
  const QString fileBefore = printer.outputFileName();
  if (!Ui().PrinterSetupDialog(printer, this)) return;
  // The printer shown is the printer printed on. A device the dialog left
  // writing to a file, or on no printer at all, is not one the list can
  // show: it is dropped, and printing stays on the shown printer.
  const QString now = printer.printerName();
  if (printer.outputFileName() != fileBefore || now.isEmpty()) {
    FPrinters.erase(chosen);
    return;
  }
  if (now == chosen) return;
  // The dialog switched to another printer, perhaps one installed after the
  // list was filled: its settings now belong to that one.
  if (cbxPrinters->findText(now) < 0) cbxPrinters->addItem(now);
  FPrinters[now] = std::move(FPrinters[chosen]);
  FPrinters.erase(chosen);
  cbxPrinters->setCurrentIndex(cbxPrinters->findText(now));
}
