// The preview of the job sheet by sheet, printing every sheet, the printer
// set-up, the alignment sheet and the export to PDF.
#include "app/main_window.h"

#include "app/controls.h"
#include "app/print_journal_window.h"
#include "labels/alignment_sheet.h"
#include "labels/qt_draw_surface.h"
#include "labels/sheet_layout.h"
#include "labels/sheet_pdf.h"
#include "services/app_cfg.h"
#include "services/clock.h"
#include "services/platform/account.h"
#include "services/platform/desktop_texts.h"
#include "services/platform/files.h"
#include "services/run_log.h"
#include "services/text_convert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSaveFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

void TfmMain::SetupPreviewAndPrinting() {
  pb->OnPaint = [this](QPainter& p) { Guard([&] { PaintPreview(p); }); };
  connect(sbtRefreshPreview, &QPushButton::clicked, this,
          [this] { Guard([this] { RefreshPreviewClicked(); }); });
  connect(sbtPrint, &QPushButton::clicked, this, [this] { Guard([this] { PrintClicked(); }); });
  connect(sbtPrinterSetup, &QToolButton::clicked, this,
          [this] { Guard([this] { PrinterSetupClicked(); }); });
  connect(sbtPrintAlignment, &QPushButton::clicked, this,
          [this] { Guard([this] { PrintAlignmentClicked(); }); });
  connect(sbtExportPdf, &QPushButton::clicked, this,
          [this] { Guard([this] { ExportPdfClicked(); }); });
  connect(sbtPrevPage, &QToolButton::clicked, this,
          [this] { Guard([this] { ShowPreviewPage(FPreviewPage - 1); }); });
  connect(sbtNextPage, &QToolButton::clicked, this,
          [this] { Guard([this] { ShowPreviewPage(FPreviewPage + 1); }); });
  // Page Up / Page Down turn the pages once a click has given the preview
  // the focus.
  pb->setFocusPolicy(Qt::ClickFocus);
  pb->OnKeyPress = [this](QKeyEvent& e) {
    bool handled = false;
    Guard([&] { handled = PreviewKeyPressed(e.key()); });
    return handled;
  };
  UpdatePageLine();
  // Ctrl + wheel zooms the preview; "适合窗口" fits it again.
  pb->OnWheel = [this](QWheelEvent& e) {
    if (!(e.modifiers() & Qt::ControlModifier)) return false;
    Guard([&] { SetPreviewZoom(FPreviewZoom * (e.angleDelta().y() > 0 ? 1.25 : 0.8)); });
    return true;
  };
  connect(sbtFitPreview, &QToolButton::clicked, this, [this] { Guard([this] { SetPreviewZoom(1); }); });
  connect(sbtJournal, &QPushButton::clicked, this, [this] { Guard([this] { JournalClicked(); }); });
  // The start cell lies on the sheet: at most its last cell.
  auto startCellRange = [this] {
    seStartCell->setMaximum(std::max(1, seLabelRows->value() * seLabelCols->value()));
  };
  for (QSpinBox* s : {seLabelRows, seLabelCols}) connect(s, &QSpinBox::valueChanged, this, startCellRange);
  startCellRange();

  // Everything "打印" reads: the preview shows the job as it stands.
  auto follow = [this] { JobChanged(); };
  QAbstractItemModel* list = lbxSpindleNum->model();
  connect(list, &QAbstractItemModel::rowsInserted, this, follow);
  connect(list, &QAbstractItemModel::rowsRemoved, this, follow);
  connect(list, &QAbstractItemModel::modelReset, this, follow);
  connect(lbxSpindleNum, &QListWidget::itemSelectionChanged, this, follow);
  for (QDoubleSpinBox* s : {fePaperWidth, fePaperHeight})
    connect(s, &QDoubleSpinBox::valueChanged, this, follow);
  for (QSpinBox* s : {seLabelRows, seLabelCols, seStartCell})
    connect(s, &QSpinBox::valueChanged, this, follow);
  for (QCheckBox* c : {chbPrintSelectedOnly, chbIncludeVLK, chbIncludeCyInfo,
                       chbIncludeQualityLevel, chbIncludeDateAndPos, chbIncludeNylonSpec,
                       chbIncludeNylonFibers, chbIncludeNylonCharacter})
    connect(c, &QCheckBox::toggled, this, follow);
  for (QLineEdit* e : {static_cast<QLineEdit*>(leBFMachineNum),
                       static_cast<QLineEdit*>(leRewindMachineNum), static_cast<QLineEdit*>(leCyNo),
                       static_cast<QLineEdit*>(leCySpec)})
    connect(e, &QLineEdit::textChanged, this, follow);
  for (TRadioGroup* g : {rgbDirs, rgbQualityFlag})
    for (QRadioButton* b : g->findChildren<QRadioButton*>())
      connect(b, &QRadioButton::toggled, this, follow);
  for (QRadioButton* r : {rbSpindles256, rbSpindles288, rbSpindles312, rbSamples, rbSpindles60,
                          rbx1stRewind, rbx2ndRewind})
    connect(r, &QRadioButton::toggled, this, follow);
  for (QComboBox* c : {static_cast<QComboBox*>(cbxNylonClass),
                       static_cast<QComboBox*>(cbxNylonGloss),
                       static_cast<QComboBox*>(cbxRewindSrcWorkroom)})
    connect(c, &QComboBox::currentTextChanged, this, follow);
  connect(dtp, &QDateEdit::dateChanged, this, follow);
  connect(pcLabelType, &QTabWidget::currentChanged, this, follow);
}

void TfmMain::JobChanged() {
  if (FDestroying) return;
  UpdatePageLine();
  pb->update();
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

QVector<int> TfmMain::JobIndexes() const {
  QVector<int> indexes;
  const bool selectedOnly = chbPrintSelectedOnly->isChecked();
  for (int i = 0; i < lbxSpindleNum->count(); ++i)
    if (!selectedOnly || lbxSpindleNum->item(i)->isSelected()) indexes.append(i);
  // A job without labels is no job: the skipped cells alone print nothing.
  return JobCells(indexes, seStartCell->value(), SheetSpec().LabelsPerPage());
}

int TfmMain::TPrintJob::Labels() const {
  return int(std::count_if(Indexes.begin(), Indexes.end(), [](int i) { return i >= 0; }));
}

TfmMain::TPrintJob TfmMain::CurrentJob() const {
  const bool covered = pcLabelType->currentIndex() == 0;
  return {SheetSpec(), JobIndexes(), LabelEntries(),
          TrimText(covered ? leBFMachineNum->text() : leRewindMachineNum->text())};
}

void TfmMain::CollectPrintIndexes() { FPrintIndexes = JobIndexes(); }

int TfmMain::PreviewPageCount() const {
  return SheetCount(JobIndexes().size(), SheetSpec().LabelsPerPage());
}

void TfmMain::UpdatePageLine() {
  UpdatePageLine(PreviewPageCount(), !WhyNothingToPrint().isEmpty());
}

void TfmMain::UpdatePageLine(int count, bool reasonShown) {
  if (reasonShown) {
    // The preview shows a reason, not a sheet: nothing to page through. The
    // sheet the operator was on comes back with the labels.
    lbPage->setText(QStringLiteral("第 0 / 0 页"));
    sbtPrevPage->setEnabled(false);
    sbtNextPage->setEnabled(false);
    return;
  }
  FPreviewPage = std::clamp(FPreviewPage, 1, std::max(1, count));
  const int shown = count == 0 ? 0 : FPreviewPage;
  lbPage->setText(QStringLiteral("第 %1 / %2 页").arg(shown).arg(count));
  sbtPrevPage->setEnabled(FPreviewPage > 1);
  sbtNextPage->setEnabled(FPreviewPage < count);
}

void TfmMain::ShowPreviewPage(int page) {
  if (!WhyNothingToPrint().isEmpty()) return;  // no sheet shown to page from
  FPreviewPage = page;
  UpdatePageLine();
  pb->repaint();
}

bool TfmMain::PreviewKeyPressed(int key) {
  switch (key) {
    case Qt::Key_PageUp:
      ShowPreviewPage(FPreviewPage - 1);
      return true;
    case Qt::Key_PageDown:
      ShowPreviewPage(FPreviewPage + 1);
      return true;
    case Qt::Key_Home:
      ShowPreviewPage(1);
      return true;
    case Qt::Key_End:
      ShowPreviewPage(PreviewPageCount());
      return true;
    default:
      return false;
  }
}

void TfmMain::DrawSheet(TDrawSurface& canvas, const TRect& rect, int first) {
  ::DrawSheet(canvas, rect, first, SheetSpec(), FPrintIndexes, LabelEntries());
}

QSize TfmMain::PrinterDpi() const {
  // The coarsest of the usual label printers: a sheet it can hold a line on
  // holds one on any.
  constexpr int kNoPrinterDpi = 203;
  if (cbxPrinters->currentIndex() < 0) return {kNoPrinterDpi, kNoPrinterDpi};
  const QPrinter& printer = CurrentPrinter();
  return {printer.logicalDpiX(), printer.logicalDpiY()};
}

QString TfmMain::WhyNothingToPrint() const {
  // In the order "打印" checks: the entries, then the sheet.
  const TMissingInput missing = MissingInput();
  if (!missing.Text.isEmpty()) return missing.Text;
  const QSize dpi = PrinterDpi();
  const TSheetProblem sheet = CheckSheet(SheetSpec(), dpi.width(), dpi.height());
  if (!sheet.Ok()) return sheet.Text;
  if (JobIndexes().isEmpty()) return NothingToPrintText();
  return QString();
}

QString TfmMain::NothingToPrintText() const {
  return lbxSpindleNum->count() == 0 ? QStringLiteral("没有要打印的标签")
                                     : QStringLiteral("没有选中要打印的标签");
}

void TfmMain::PaintPreview(QPainter& painter) {
  const TSheetSpec sheet = SheetSpec();
  FPreviewShown = {};
  // What "打印" would say instead of printing, in one line over the sheet
  // (or the empty area), rather than blank cells under a page line.
  FPreviewShown.Message = WhyNothingToPrint();
  // Labels small enough for their text to come out small print all the
  // same; a strip under the sheet says so.
  if (FPreviewShown.Message.isEmpty()) FPreviewShown.Note = SmallLabelNote(sheet);
  const int noteBand = FPreviewShown.Note.isEmpty() ? 0 : std::min(kPreviewNoteBand, pb->height() / 3);
  FPreviewRect = PreviewSheetRect(pb->width(), pb->height() - noteBand, sheet);
  const QColor background = palette().color(QPalette::Window);
  DrawPreviewGrid(painter, pb->rect(), background, FPreviewRect, sheet);
  // The job may have changed since the page was chosen.
  CollectPrintIndexes();
  UpdatePageLine(SheetCount(FPrintIndexes.size(), sheet.LabelsPerPage()),
                 !FPreviewShown.Message.isEmpty());
  if (!FPreviewShown.Message.isEmpty()) {
    // Over the whole area: a sheet of 5 x 100 mm leaves no room for it on the
    // sheet itself.
    FPreviewShown.MessageRect =
        DrawPreviewMessage(painter, pb->rect(), FPreviewShown.Message, background);
    return;
  }
  if (noteBand > 0)
    FPreviewShown.NoteRect = DrawPreviewNote(
        painter, QRect(0, pb->height() - noteBand, pb->width(), noteBand), FPreviewShown.Note);
  const int cw = FPreviewRect.Width() / sheet.Cols;
  const int ch = FPreviewRect.Height() / sheet.Rows;
  if (cw > 20 && ch > 10) {
    TQtDrawSurface surface(painter);
    const int first = SheetFirstIndex(FPreviewPage, sheet.LabelsPerPage());
    DrawSheet(surface, FPreviewRect, first);
    const int end = std::min<int>(first + sheet.LabelsPerPage(), FPrintIndexes.size());
    for (int k = std::max(first, 0); k < end; ++k) {
      const int index = FPrintIndexes[k];
      if (index < 0) continue;
      if (FPreviewShown.Labels++ == 0) {
        FPreviewShown.FirstPosition = lbxSpindleNum->item(index)->text();
        FPreviewShown.CyNo = leCyNo->text();
      }
    }
    MarkSelectedCells(painter, first);
  }
}

void TfmMain::MarkSelectedCells(QPainter& painter, int first) {
  const TSheetSpec sheet = SheetSpec();
  QVector<bool> marked(sheet.LabelsPerPage());
  for (int c = 0; c < marked.size() && first + c < FPrintIndexes.size(); ++c) {
    const int index = FPrintIndexes[first + c];
    marked[c] = index >= 0 && lbxSpindleNum->item(index)->isSelected();
  }
  DrawPreviewMarks(painter, FPreviewRect, sheet, marked);
}

void TfmMain::SetPreviewZoom(double zoom) {
  FPreviewZoom = std::clamp(zoom, 1.0, 8.0);
  if (FPreviewZoom == 1.0) {
    sbxPreview->setWidgetResizable(true);
  } else {
    sbxPreview->setWidgetResizable(false);
    pb->resize(sbxPreview->viewport()->size() * FPreviewZoom);
  }
  sbtFitPreview->setEnabled(FPreviewZoom != 1.0);
  pb->update();
}

void TfmMain::RefreshPreviewClicked() {
  if (!CheckInputs(false) || !CheckSheetSettings(PrinterDpi())) return;
  FPreviewPage = 1;
  UpdatePageLine();
  pb->repaint();
}

QPrinter& TfmMain::CurrentPrinter() const {
  const QString name = cbxPrinters->currentText();
  std::unique_ptr<QPrinter>& printer = FPrinters[name];
  if (!printer) printer = Ui().CreatePrinter(name);
  return *printer;
}

bool TfmMain::CheckPrinter() {
  // Clicked before the window's first paint listed them.
  if (!FPrintersListed) ListPrinters();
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

bool TfmMain::CheckSheetSettings(const QSize& dpi) {
  const TSheetProblem problem = CheckSheet(SheetSpec(), dpi.width(), dpi.height());
  if (problem.Ok()) return true;
  Ui().ShowError(problem.Text);
  QDoubleSpinBox* field =
      problem.Setting == TSheetProblem::PaperWidth ? fePaperWidth : fePaperHeight;
  if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
  return false;
}

QString TfmMain::JobSizeText(const TPrintJob& job) {
  return QStringLiteral("%1 页（%2 个标签）")
      .arg(SheetCount(job.Indexes.size(), job.Sheet.LabelsPerPage()))
      .arg(job.Labels());
}

void TfmMain::PrintClicked() {
  // A sheet that cannot be printed is neither printed nor kept: the next
  // start would open on it.
  if (!CheckInputs(false) || !CheckSheetSettings(PrinterDpi()) || !CheckPrinter()) return;
  pb->update();
  SaveSheetSettings();
  // Into the file at once (whole or not at all): a desk switched off
  // without closing the program keeps them too.
  if (AppConfig) AppConfig->Save();
  if (!CheckJobNotEmpty()) return;
  SendToPrinter(CurrentJob(), QStringLiteral("打印"));
  RefreshPreviewClicked();
}

void TfmMain::RecordJob(const QString& kind, const TPrintJob& job, const QString& target) {
  TJournalEntry e;
  e.Time = TClock::Now();
  e.Account = CurrentAccountName();
  e.Kind = kind;
  e.Machine = job.Machine;
  e.Entries = job.Entries;
  // The job's labels alone, in order: what a reprint prints again.
  e.Entries.Positions.clear();
  for (int i : job.Indexes)
    if (i >= 0) e.Entries.Positions << job.Entries.Positions.value(i);
  e.StartCell = StartCellOf(job.Indexes, job.Sheet.LabelsPerPage());
  e.Target = target;
  // An alignment sheet has no labels, yet it is one sheet.
  e.Sheets = std::max(1, SheetCount(job.Indexes.size(), job.Sheet.LabelsPerPage()));
  e.Labels = job.Labels();
  e.Sheet = job.Sheet;
  QString error;
  // Tidied when it needs it, so a desk that stays open for weeks keeps its
  // limits too; the rewrite runs beside the window.
  if (!FJournal.Record(e, &error)) JournalNotWritten(error);
}

void TfmMain::JournalNotWritten(const QString& error) {
  LogWarning(QStringLiteral("打印记录无法写入：%1（%2）").arg(FJournal.FileName(), error));
  StatusBar1->setText(StatusBar1->text() + QStringLiteral("；打印记录无法写入，这次没有记下"));
}

void TfmMain::Reprint(const TJournalEntry& job, const QList<int>& positions) {
  if (!CheckSheetSettings(PrinterDpi()) || !CheckPrinter()) return;
  TPrintJob again{SheetSpec(), {}, job.Entries, job.Machine};
  QVector<int> labels;
  for (int i = 0; i < job.Entries.Positions.size(); ++i)
    if (positions.isEmpty() || positions.contains(i)) labels << i;
  if (labels.isEmpty()) {
    Ui().ShowInfo(QStringLiteral("没有要打印的标签"));
    return;
  }
  again.Indexes = JobCells(labels, seStartCell->value(), again.Sheet.LabelsPerPage());
  SendToPrinter(again, QStringLiteral("重新打印"));
}

void TfmMain::JournalClicked() {
  if (!FJournalWindow) FJournalWindow = new TfmPrintJournal(this);
  FJournalWindow->Reload();
  FJournalWindow->show();
  FJournalWindow->raise();
  FJournalWindow->activateWindow();
}

void TfmMain::SendToPrinter(const TPrintJob& job, const QString& kind) {
  QPrinter& printer = CurrentPrinter();
  // Named as the operator chose it; the device may not know its own name.
  const QString name = cbxPrinters->currentText();
  {
    TBusyCursor busy;
    QPainter painter;
    if (!painter.begin(&printer))
      throw EQingheError(QStringLiteral("打印机无法开始打印：%1").arg(name));
    PrintSheets(painter, printer, printer.logicalDpiX(), printer.logicalDpiY(), job.Sheet,
                job.Indexes, job.Entries);
    if (!painter.end()) throw EQingheError(QStringLiteral("打印失败：%1").arg(name));
  }
  StatusBar1->setText(QStringLiteral("已发送 %1到 %2").arg(JobSizeText(job), name));
  // The partly used sheet is used up now; the next job starts a new one.
  seStartCell->setValue(1);
  RecordJob(kind, job, name);
}

void TfmMain::PrinterSetupClicked() {
  if (!CheckPrinter()) return;
  Ui().ShowInfo(QStringLiteral("在这里设置打印机，只对当前有效，一旦程序退出，打印设置将丢失。") +
                "\r\n" +
                LastingPrinterSettingsNote());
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

bool TfmMain::CheckJobNotEmpty() {
  CollectPrintIndexes();
  if (!FPrintIndexes.isEmpty()) return true;
  Ui().ShowInfo(NothingToPrintText());
  return false;
}

void TfmMain::PrintAlignmentClicked() {
  if (!CheckSheetSettings(PrinterDpi()) || !CheckPrinter()) return;
  QPrinter& printer = CurrentPrinter();
  TBusyCursor busy;
  QPainter painter;
  const QString name = cbxPrinters->currentText();
  if (!painter.begin(&printer))
    throw EQingheError(QStringLiteral("打印机无法开始打印：%1").arg(name));
  DrawAlignmentSheet(painter,
                     AlignmentSheetLayout(SheetSpec(), printer.logicalDpiX(), printer.logicalDpiY()));
  if (!painter.end()) throw EQingheError(QStringLiteral("打印失败：%1").arg(name));
  StatusBar1->setText(QStringLiteral("已发送对位页到 %1").arg(name));
  RecordJob(QStringLiteral("打印对位页"), {SheetSpec(), {}, LabelEntries()}, name);
}

QString TfmMain::ExportPdfSuggestion() const {
  const bool covered = pcLabelType->currentIndex() == 0;
  const QString number =
      TrimText(covered ? leBFMachineNum->text() : leRewindMachineNum->text());
  QString name = number.isEmpty() ? QStringLiteral("标签")
                                  : (covered ? QStringLiteral("BF") : QStringLiteral("DT")) + number;
  // Whatever was typed, the name must be one the file system takes.
  static const QRegularExpression notInNames(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])"));
  name.replace(notInNames, QStringLiteral("_"));
  // The documents folder when there is one, else the home folder: a dialog
  // asked for a missing folder would open in the working folder instead.
  QString folder = FExportFolder;
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  }
  return QDir(folder).filePath(
      QStringLiteral("%1_%2.pdf").arg(name, dtp->date().toString(QStringLiteral("yyyyMMdd"))));
}

void TfmMain::ExportPdfClicked() {
  if (!CheckInputs(false) || !CheckSheetSettings({kPdfExportDpi, kPdfExportDpi})) return;
  if (!CheckJobNotEmpty()) return;
  const TPrintJob job = CurrentJob();
  QString path = Ui().SaveFileName(this, QStringLiteral("导出PDF"), ExportPdfSuggestion(),
                                   QStringLiteral("PDF 文件 (*.pdf)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
    path += QStringLiteral(".pdf");
  const QString shown = QDir::toNativeSeparators(path);
  {
    TBusyCursor busy;
    // Written under a temporary name beside the target and renamed once
    // complete: a failed export leaves no half file, and an older file of the
    // same name stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
      throw EQingheError(QStringLiteral("导出PDF失败，无法写入文件：%1\r\n%2")
                             .arg(shown, file.errorString()));
    if (!WriteSheetsPdf(file, job.Sheet, job.Indexes, job.Entries)) {
      file.cancelWriting();
      throw EQingheError(QStringLiteral("导出PDF失败：%1").arg(shown));
    }
    if (!CommitWhole(file))
      throw EQingheError(QStringLiteral("导出PDF失败，无法写入文件：%1\r\n%2")
                             .arg(shown, file.errorString()));
  }
  FExportFolder = QFileInfo(path).absolutePath();
  StatusBar1->setText(QStringLiteral("已导出 %1：%2").arg(JobSizeText(job), shown));
  RecordJob(QStringLiteral("导出PDF"), job, shown);
}
