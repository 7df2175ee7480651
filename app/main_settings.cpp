// What the window keeps in the operator's settings file: the sheet settings
// and the chosen printer, read when the window is shown and written by "打印".
#include "app/main_window.h"

#include "app/controls.h"
#include "services/app_cfg.h"

#include <QDoubleSpinBox>
#include <QPrinterInfo>
#include <QSpinBox>

void TfmMain::ListPrinters() {
  FPrintersListed = true;
  cbxPrinters->clear();
  cbxPrinters->addItems(QPrinterInfo::availablePrinterNames());
  QString printer = AppConfig ? AppConfig->ReadValue(QStringLiteral("打印机")) : QString();
  // Nothing stored yet (a first start): the system's default queue, or the
  // only one there is. A stored printer that is gone stays unchosen, so
  // printing asks rather than silently printing elsewhere.
  if (printer.isEmpty())
    printer = cbxPrinters->count() == 1 ? cbxPrinters->itemText(0)
                                        : QPrinterInfo::defaultPrinterName();
  cbxPrinters->setCurrentIndex(printer.isEmpty() ? -1 : cbxPrinters->findText(printer));
}

void TfmMain::RestoreSheetSettings() {
  auto real = [](const char* key, double def) {
    return AppConfig ? AppConfig->ReadReal(QString::fromUtf8(key), def) : def;
  };
  auto integer = [](const char* key, int def) {
    return AppConfig ? AppConfig->ReadInteger(QString::fromUtf8(key), def) : def;
  };
  // A paper of 0 (kept by an earlier build or by hand) is shown as it is:
  // the preview and printing name it, rather than a default the operator
  // never chose standing in for it unseen.
  fePaperWidth->setValue(real("纸张宽度", 100));
  fePaperHeight->setValue(real("纸张高度", 25));
  seLabelRows->setValue(integer("每页标签行数", 2));
  seLabelCols->setValue(integer("每页标签列数", 4));
  feOffsetTop->setValue(real("打印起点.上", 0));
  feOffsetLeft->setValue(real("打印起点.左", 0));
}

void TfmMain::SaveSheetSettings() {
  if (!AppConfig) return;
  AppConfig->WriteValue(QStringLiteral("纸张宽度"), TAppConfig::RealToText(fePaperWidth->value()));
  AppConfig->WriteValue(QStringLiteral("纸张高度"), TAppConfig::RealToText(fePaperHeight->value()));
  AppConfig->WriteValue(QStringLiteral("每页标签行数"), QString::number(seLabelRows->value()));
  AppConfig->WriteValue(QStringLiteral("每页标签列数"), QString::number(seLabelCols->value()));
  AppConfig->WriteValue(QStringLiteral("打印起点.上"), TAppConfig::RealToText(feOffsetTop->value()));
  AppConfig->WriteValue(QStringLiteral("打印起点.左"), TAppConfig::RealToText(feOffsetLeft->value()));
  AppConfig->WriteValue(QStringLiteral("打印机"), cbxPrinters->currentText());
}
