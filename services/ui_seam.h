#pragma once

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

// Everything that would block or change the screen beyond a window's own
// controls goes through here: modal message boxes, the busy cursor, the
// printer set-up dialog, the save dialog and the choice of the printer device. The program
// uses the real dialogs; a test installs its own answers and can still check
// which texts were shown. User-interface thread only.
class TUiSeam {
 public:
  enum class TBoxKind { Error, Information };

  virtual ~TUiSeam() = default;
  virtual void MessageBox(TBoxKind kind, const QString& text) = 0;
  // True when the operator confirmed the dialog.
  virtual bool PrinterSetupDialog(QPrinter& printer, QWidget* parent) = 0;
  // The device a print job draws on for the named installed printer.
  virtual std::unique_ptr<QPrinter> CreatePrinter(const QString& printerName) = 0;
  // The save dialog: the file the operator chose, or empty when cancelled.
  // `suggested` is the folder and file name it opens with. A seam that does
  // not answer it cancels.
  virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& suggested,
                               const QString& filter) {
    return QString();
  }
  virtual void SetBusyCursor(bool busy) = 0;
  virtual bool BusyCursorShowing() const = 0;

  // No box while the program is ending (ProgramClosing): the operator has
  // asked to go, and a box would keep the program waiting for an answer.
  void ShowError(const QString& text);
  void ShowInfo(const QString& text);

  // An error box that comes by itself, not in answer to the operator (the
  // detection's, the keep-alive's, the connection's): it waits for OK as any
  // box does, but a close request to the main window still reaches the
  // window, which then closes the box (CloseUnaskedBoxes) and ends the
  // program. The operator cannot know that such a box holds the close.
  void ShowUnaskedError(const QString& text);
  // Such a box is up.
  bool UnaskedBoxUp() const { return FUnaskedDepth > 0; }
  // A box of ShowError, ShowInfo or ShowUnaskedError is up: the events it
  // serves must not open another on top of it by themselves.
  bool BoxUp() const { return FBoxDepth > 0; }
  // Closes every box of ShowUnaskedError that is up, as if answered.
  virtual void CloseUnaskedBoxes() {}

 protected:
  // Shows the box and waits for its answer or for CloseUnaskedBoxes. By
  // default a box like MessageBox's.
  virtual void UnaskedBox(TBoxKind kind, const QString& text) { MessageBox(kind, text); }

 private:
  void Show(TBoxKind kind, const QString& text, bool unasked);
  int FUnaskedDepth = 0;
  int FBoxDepth = 0;
};

// The operator has asked the program to end while it was waiting for a
// server; what is still unwinding shows no more boxes. Main thread.
void SetProgramClosing(bool closing);
bool ProgramClosing();

// The seam in use; the real one until a test installs another (not owned).
TUiSeam& Ui();
void SetUi(TUiSeam* seam);  // nullptr restores the real one

// Shows a window and paints it before a long job that serves no events on
// this thread: a window the window system has not mapped yet would paint
// nothing, so this waits (briefly, without user input) for the map first.
void ShowAndPaintNow(QWidget* window);

// Shows the busy cursor for its lifetime, also when the work fails.
class TBusyCursor {
 public:
  TBusyCursor() { Ui().SetBusyCursor(true); }
  ~TBusyCursor() { Ui().SetBusyCursor(false); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
