#include "services/ui_seam.h"

#include "services/platform/file_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QWindow>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>
#include <QEventLoop>

namespace {
// While a box that came by itself is up, the operator's input to every other
// window is dropped, as a modal box would: only the box takes it. Close
// requests, painting and the rest pass, so a close of the main window is
// heard.
class TOnlyBoxInput : public QObject {
 public:
  explicit TOnlyBoxInput(QWidget* box) : FBox(box) { qApp->installEventFilter(this); }
  ~TOnlyBoxInput() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (!e->isInputEvent() && e->type() != QEvent::Shortcut &&
        e->type() != QEvent::ShortcutOverride)
      return false;
    if (auto* w = qobject_cast<QWidget*>(receiver)) return w->window() != FBox;
    if (auto* window = qobject_cast<QWindow*>(receiver)) return window != FBox->windowHandle();
    return false;
  }

 private:
  QWidget* FBox;
};

class TRealUi : public TUiSeam {
 public:
  void MessageBox(TBoxKind kind, const QString& text) override {
    QWidget* parent = QApplication::activeWindow();
    if (kind == TBoxKind::Error)
      QMessageBox::critical(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    else
      QMessageBox::information(parent, QApplication::applicationDisplayName(), text,
                               QMessageBox::Ok);
  }
  bool PrinterSetupDialog(QPrinter& printer, QWidget* parent) override {
    QPrintDialog dlg(&printer, parent);
    // Only installed printers: the window's printer list cannot show a file.
    dlg.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dlg.exec() == QDialog::Accepted;
  }
  std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) override {
    auto p = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(printerName),
                                        QPrinter::HighResolution);
    return p;
  }
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) override {
    QFileDialog dialog(parent, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggested);
    PrepareSaveDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  }
  void SetBusyCursor(bool busy) override {
    if (busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  }
  bool BusyCursorShowing() const override {
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
  }
  void CloseUnaskedBoxes() override {
    for (const QPointer<QMessageBox>& box : FUnasked)
      if (box) box->done(QMessageBox::Ok);
  }

 protected:
  void UnaskedBox(TBoxKind kind, const QString& text) override {
    // Not modal to Qt, which would drop a close request to any other window
    // (the window manager's on X, WM_CLOSE on Windows) while it is up.
    QMessageBox box(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.setWindowModality(Qt::NonModal);
    // Above the main window (or the active one), without being owned by it;
    // never tied to a hidden window (the detector's), which would keep the
    // box from being shown.
    QWidget* above = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->property("qinghe_main_window").toBool()) above = w;
    if (!above && QApplication::activeWindow() && QApplication::activeWindow()->isVisible())
      above = QApplication::activeWindow();
    box.winId();
    if (above && above->windowHandle() && box.windowHandle())
      box.windowHandle()->setTransientParent(above->windowHandle());
    TOnlyBoxInput only(&box);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    FUnasked.append(&box);
    box.show();
    box.raise();
    box.activateWindow();
    loop.exec();
    FUnasked.removeAll(&box);
  }

 private:
  QList<QPointer<QMessageBox>> FUnasked;
};

TRealUi GRealUi;
TUiSeam* GUi = nullptr;
bool GClosing = false;
}  // namespace

void TUiSeam::ShowError(const QString& text) { Show(TBoxKind::Error, text, false); }

void TUiSeam::ShowInfo(const QString& text) { Show(TBoxKind::Information, text, false); }

void TUiSeam::ShowUnaskedError(const QString& text) { Show(TBoxKind::Error, text, true); }

void TUiSeam::Show(TBoxKind kind, const QString& text, bool unasked) {
  if (GClosing) return;
  ++FBoxDepth;
  if (unasked) ++FUnaskedDepth;
  struct TDone {
    TUiSeam& Ui;
    bool Unasked;
    ~TDone() {
      --Ui.FBoxDepth;
      if (Unasked) --Ui.FUnaskedDepth;
    }
  } done{*this, unasked};
  if (unasked)
    UnaskedBox(kind, text);
  else
    MessageBox(kind, text);
}

void SetProgramClosing(bool closing) { GClosing = closing; }

bool ProgramClosing() { return GClosing; }

void ShowAndPaintNow(QWidget* window) {
  window->show();
  window->raise();
  QElapsedTimer waited;
  waited.start();
  do {
    // Unlike the wait for a statement (deferred_input.h), a close request
    // stays with the input here: nothing would cut the job that follows
    // short, so the window must not close under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  } while (window->windowHandle() && !window->windowHandle()->isExposed() &&
           waited.elapsed() < 300);
  window->repaint();
}

TUiSeam& Ui() { return GUi ? *GUi : GRealUi; }
void SetUi(TUiSeam* seam) { GUi = seam; }
