#pragma once

#include "db/client_wait.h"
#include "db/connect_notice.h"
#include "labels/geometry.h"
#include "labels/label_entries.h"
#include "labels/print_journal.h"
#include "labels/sheet_layout.h"

#include <QMainWindow>
#include <QRect>
#include <QVector>

#include <array>
#include <atomic>
#include <map>
#include <memory>

class QCheckBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPainter;
class QPrinter;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QScrollArea;
class QToolButton;
class TComboBox;
class TDeferredInput;
class TDrawSurface;
class TEdit;
class TPaintBox;
class TRadioGroup;
class TfmPrintJournal;

// The operator's window: both label pages, the shared label entries, the
// sheet settings, the position list, the preview and the print buttons.
// One class as the program needs it; its source is split by concern
// (main_*.cpp). All members run on the user-interface thread.
class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  struct TOptions {
    // Off in tests that exercise the window without any server.
    bool ConnectOnShow = true;
  };
  explicit TfmMain(QWidget* parent = nullptr);
  TfmMain(const TOptions& options, QWidget* parent = nullptr);
  ~TfmMain() override;

  // ---- Controls (object names as the operators' manual calls them) ----
  QDateEdit* dtp;
  QTabWidget* pcLabelType;
  QWidget* tsOriginalCyLabel;
  QWidget* tsRewindedCyLabel;
  // page 0, covered yarn
  TEdit* leBFMachineNum;
  QRadioButton* rbSpindles256;
  QRadioButton* rbSpindles288;
  QRadioButton* rbSpindles312;
  QRadioButton* rbSamples;
  QLabel* lbTechCardPrompt;
  QCheckBox* chbSideL;
  QCheckBox* chbSideR;
  QSpinBox* seStartJ;
  QSpinBox* seEndJ;
  QCheckBox* chbLayerUpper;
  QCheckBox* chbLayerLower;
  // page 1, rewound yarn
  TEdit* leRewindMachineNum;
  QRadioButton* rbSpindles60;
  QLabel* lbRewindPrompt;
  QGroupBox* gbxRewindSrc;
  QRadioButton* rbx1stRewind;
  QRadioButton* rbx2ndRewind;
  TComboBox* cbxRewindSrcWorkroom;
  // label entries
  TEdit* leCyNo;
  TEdit* leCySpec;
  TRadioGroup* rgbDirs;
  TRadioGroup* rgbQualityFlag;
  TComboBox* cbxNylonClass;
  TComboBox* cbxNylonGloss;
  QCheckBox* chbIncludeVLK;
  QCheckBox* chbIncludeCyInfo;
  QCheckBox* chbIncludeQualityLevel;
  QCheckBox* chbIncludeDateAndPos;
  QCheckBox* chbIncludeNylonSpec;
  QCheckBox* chbIncludeNylonFibers;
  QCheckBox* chbIncludeNylonCharacter;
  // sheet settings
  QDoubleSpinBox* fePaperWidth;
  QDoubleSpinBox* fePaperHeight;
  QSpinBox* seLabelRows;
  QSpinBox* seLabelCols;
  QDoubleSpinBox* feOffsetTop;
  QDoubleSpinBox* feOffsetLeft;
  // positions, preview, printing
  QListWidget* lbxSpindleNum;
  QLabel* lbCount;
  TPaintBox* pb;
  QToolButton* sbtPrevPage;
  QLabel* lbPage;  // "第 N / M 页" under the preview
  QToolButton* sbtNextPage;
  QPushButton* sbtRefreshPreview;
  TComboBox* cbxPrinters;
  QToolButton* sbtPrinterSetup;
  QPushButton* sbtPrintAlignment;
  QCheckBox* chbPrintSelectedOnly;
  QPushButton* sbtPrint;
  QPushButton* sbtExportPdf;
  // The first cell of the first sheet to print on ("从第 N 个标签开始"): the
  // cells before it on a partly used sheet stay empty.
  QSpinBox* seStartCell;
  QPushButton* sbtJournal;      // "打印记录"
  QToolButton* sbtFitPreview;   // "适合窗口"
  QScrollArea* sbxPreview;      // holds pb, which grows past it when zoomed
  QLabel* StatusBar1;  // the status line's single text

  // ---- Window state ----
  bool ConnectAttemptDone() const { return FConnectAttemptDone; }
  bool AppDbConnected() const { return FAppDbConnected; }
  int SpindleCount() const { return FSpindleCount; }
  const QVector<int>& PrintIndexes() const { return FPrintIndexes; }
  const TRect& PreviewRect() const { return FPreviewRect; }
  // The sheet the preview shows, counted from 1 in reading order of the job.
  int PreviewPage() const { return FPreviewPage; }
  // What the preview's last paint drew: its first label's position and batch
  // number (both empty when it drew the grid alone) and the labels drawn.
  struct TPreviewShown {
    QString FirstPosition;
    QString CyNo;
    int Labels = 0;
    QString Message;  // why no labels are shown, as "打印" would say it
    QRect MessageRect;  // where it stands in the preview (pixels of pb)
    // Under the sheet, when its labels are small enough for their text to
    // come out small; empty otherwise.
    QString Note;
    QRect NoteRect;
  };
  const TPreviewShown& PreviewShown() const { return FPreviewShown; }
  // The show handler's part that waits for the window's first paint (the
  // printer list, the connection start) has run.
  bool ShowCompleted() const { return FShowCompleted; }
  const QString& RewindSource() const { return FRewindSource; }
  QString StatusText() const;
  // A text the status bar keeps for the whole run beside the status line
  // (a second copy without run log, a new build that could not start).
  void AddStatusNote(const QString& objectName, const QString& text);

  // ---- Positions ----
  void RebuildSpindleList();
  void BuildCoveredPositions();
  void BuildRewoundPositions();
  void UpdateCountText();

  // ---- Label entries and checks ----
  bool BatchHasJ() const;
  void UpdateRewindSource();
  bool CheckInputs(bool silent);
  // The first entry check that fails, without any of the checks' effects;
  // an empty text when the entries are complete. The preview, which follows
  // every change, asks this: its repaints must not clear the operator's
  // choices.
  struct TMissingInput {
    QString Text;
    QWidget* Field = nullptr;  // where the operator puts it right
    bool ClearsTwist = false;  // the check clears the twist choice
  };
  TMissingInput MissingInput() const;
  // The entries as the painter reads them, taken now.
  TLabelEntries LabelEntries() const;

  // ---- Preview and printing ----
  void CollectPrintIndexes();
  // The sheets "打印" would print now, as the list and its selection stand.
  int PreviewPageCount() const;
  // Shows sheet `page` of the job (clamped to the job's sheets).
  void ShowPreviewPage(int page);
  void DrawSheet(TDrawSurface& canvas, const TRect& rect, int first);
  bool CheckPrinter();
  // The sheet settings as the controls show them now.
  TSheetSpec SheetSpec() const;
  // The resolution a print would go out at: the chosen printer's, or that
  // of the coarsest usual label printer while none is chosen.
  QSize PrinterDpi() const;
  // What "打印" would say instead of printing (the sheet, the entries, an
  // empty job), without any box; empty when it would print.
  QString WhyNothingToPrint() const;
  void RefreshPreviewClicked();
  void PrintClicked();
  void PrinterSetupClicked();
  void ExportPdfClicked();
  // The file name the save dialog offers: machine number and production
  // date, in the documents folder (or the folder of this run's last export).
  QString ExportPdfSuggestion() const;
  void PrintAlignmentClicked();
  // "打印记录": the journal of this desk's jobs, from which one is printed
  // again, whole or chosen positions of it.
  void JournalClicked();
  // Prints again the labels `positions` (indexes into its Positions) of a
  // job of the journal, exactly as they were, on the chosen printer, the
  // current sheet and start cell; all of them when `positions` is empty.
  void Reprint(const TJournalEntry& job, const QList<int>& positions);
  TPrintJournal& Journal() { return FJournal; }
  // An error of a handler in a box, as the program's general error handling
  // shows it (none while the program is ending).
  void ShowFailure(const std::exception& error);
  // The preview's zoom: 1 fits the sheet to the area, larger shows it larger
  // with scroll bars. Ctrl + wheel on the preview changes it.
  double PreviewZoom() const { return FPreviewZoom; }
  void SetPreviewZoom(double zoom);

  // ---- Look-ups (need the databases) ----
 signals:
  // The window has been shown and painted once: the operator sees it.
  void Shown();

 public:
  void FillFromBFMachine(const QString& number);
  void BatchNumEditingDone();
  void FillRewindWorkrooms();
  // The start's loading of the registry and the cards failed (on the
  // connecting thread): the operator sees why in a box.
  void PreloadFailed(const QString& text);
  // The red note says that a server's connection limit is full (text), or
  // (empty text) gives back what it said before, unless a look-up has
  // written it meanwhile.
  void ServerFullNote(const QString& text);
  // The product entries a machine look-up fills, in the order it fills them.
  enum TProductEntry { peBatch, peSpec, peDirs, peNylonClass, peNylonGloss, peCount };

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // Set-up, one per concern.
  void CreateControls();
  void SetupPositions();
  void SetupEntries();
  void SetupPreviewAndPrinting();
  void SetupLookups();
  void SetupConnecting();

  // Show handler: restore the sheet settings, then start connecting.
  void FormShow();
  void StartConnection();
  // What waits until the window is on the screen: the installed printers
  // (with the stored one chosen), then the connection start.
  void CompleteShow();

  // The sheet settings and the chosen printer in the settings file.
  void RestoreSheetSettings();
  void SaveSheetSettings();
  void ListPrinters();

  // Positions events.
  void SpindleCountChanged();
  // A control of the covered page changed: its list is rebuilt when it is
  // the one shown (the connection's look-up may change them behind the
  // rewound page, whose list and selection are the operator's then).
  void CoveredRangeChanged();
  void BFMachineEditingDone();
  void RewindMachineEditingDone();

  // Entry rules.
  void BatchNumChanged();
  void PageChanged();
  // 打印日期锭位 as the batch number's J decides it.
  void SetDateAndPosByBatch();
  void NylonSpecClicked();
  void FirstRewindPressed();
  void RewindWorkroomCloseUp();
  void SecondRewindClicked();
  void DirsClicked();

  // Look-ups. Each product entry remembers the machine number it was set
  // for, by the operator (the number in the box as they typed) or by a
  // look-up: what a machine's look-up cannot fill is cleared unless it was
  // set for that machine or before any number, so no label carries another
  // machine's details.
  void EntryTypedByHand(TProductEntry entry);
  // Clears each entry that `filled` leaves out and that was set for another
  // machine, or filled by an earlier look-up of this one: the ERP may no
  // longer say so. What the operator typed for this machine stays.
  void ClearEntriesNotOf(const QString& machine, const std::array<bool, peCount>& filled);
  // What the looking-up prompt and the preview say while `FLookingUp` waits.
  QString LookingUpText() const;
  // Everything a machine look-up reads or fills, for the number: the same
  // after the last look-up means it would fill the same again.
  QStringList LookUpState(const QString& number) const;

  // Preview and printing.
  void PaintPreview(QPainter& painter);
  // What "打印" would print has changed (the list, the selection, the sheet,
  // an entry): the page line and the preview follow at once.
  void JobChanged();
  // The job's entries of the list in sheet order: the cells skipped before
  // the start cell first (as -1), then the labels to print.
  QVector<int> JobIndexes() const;
  // One job as it goes to a printer or a file: the labels drawn from a
  // snapshot of the entries, so a reprint draws a journal's job the same way.
  struct TPrintJob {
    TSheetSpec Sheet;
    QVector<int> Indexes;  // into Entries.Positions; -1 for a skipped cell
    TLabelEntries Entries;
    QString Machine;  // the active page's machine number
    int Labels() const;
  };
  TPrintJob CurrentJob() const;
  // Prints the job on the chosen printer (already checked), says so in the
  // status line and keeps it in the journal as `kind`.
  void SendToPrinter(const TPrintJob& job, const QString& kind);
  // Keeps a job in the journal; a journal that cannot be written costs the
  // job nothing: the status line says so and the run log keeps why.
  void RecordJob(const QString& kind, const TPrintJob& job, const QString& target);
  // The run log and the status line say that a job was not kept.
  void JournalNotWritten(const QString& error);
  // Keeps the page within the job and shows "第 N / M 页"; the paint,
  // which has just collected the job, gives its page count and whether it
  // shows a reason instead of labels (then no page: 0 / 0, no paging).
  void UpdatePageLine();
  void UpdatePageLine(int pageCount, bool reasonShown);
  bool PreviewKeyPressed(int key);
  // Frames the cells of the sheet starting at `first` whose labels are
  // selected in the list.
  void MarkSelectedCells(QPainter& painter, int first);
  // "没有要打印的标签" or "没有选中要打印的标签" when the job is empty.
  bool CheckJobNotEmpty();
  QString NothingToPrintText() const;
  // A sheet that can hold a line of text in every cell at `dpi` (the
  // resolution it goes out at), or an error box naming the setting.
  bool CheckSheetSettings(const QSize& dpi);
  // "36 页（288 个标签）" for a job.
  static QString JobSizeText(const TPrintJob& job);
  // The chosen printer's device; set-up dialog changes last for the run.
  QPrinter& CurrentPrinter() const;

  // Connecting notifications, each with the notice the thread left for it.
  void DbDetecting(const TConnectNotice& notice);
  void DbDetected();
  void DbDetectFailed(const TConnectNotice& notice);
  void DbConnecting(const TConnectNotice& notice);
  void DbConnected(const TConnectNotice& notice);
  void DbConnectFailed(const TConnectNotice& notice);
  // Handles a notification of the connecting thread; false for other events.
  bool HandleConnectNotification(QEvent* e);
  // A close request that came while a statement waits for its server (from
  // the events served meanwhile): the wait is cut short, and the window
  // closes once the statement has given up.
  void CloseWhenIdle();

  // Runs a handler so that an error it throws becomes an error box instead
  // of leaving the event loop.
  template <class F>
  void Guard(F&& f);

  TOptions FOptions;
  bool FDestroying = false;
  bool FShown = false;
  bool FShowCompleted = false;
  bool FPrintersListed = false;
  bool FConnectAttemptDone = false;
  bool FAppDbConnected = false;
  bool FConnecting = false;  // the connecting thread was started
  // A notice of the connecting thread is being handled: its boxes come by
  // themselves (TUiSeam::ShowUnaskedError).
  bool FHandlingNotice = false;
  // Set by a close request during a wait for a server: every wait of this
  // thread ends at once, and the window closes when the handler is done.
  std::atomic<bool> FCancelWaits{false};
  std::unique_ptr<TClientWait::TCancelOn> FCancelOn;
  // Serves this window's events while a statement waits for its server.
  std::unique_ptr<TClientWait::TPump> FPump;
  // Keeps the operator's input for after that statement.
  std::unique_ptr<TDeferredInput> FDeferredInput;
  int FSpindleCount = 0;
  QVector<int> FPrintIndexes;
  TRect FPreviewRect;
  int FPreviewPage = 1;
  TPreviewShown FPreviewShown;
  QString FExportFolder;  // of the last export in this run
  TPrintJournal FJournal;
  TfmPrintJournal* FJournalWindow = nullptr;  // made on first use
  double FPreviewZoom = 1;
  QString FRewindSource;
  // Each page's machine number as its box was last left or confirmed with
  // Enter (trimmed): the number its list and look-up belong to.
  std::array<QString, 2> FDoneNumbers;
  std::array<QString, peCount> FEntryMachines;
  // Each product entry was filled by a machine look-up (not by hand).
  std::array<bool, peCount> FEntryLookedUp{};
  // LookUpState right after the last machine look-up that went through.
  QStringList FLastLookUp;
  // That look-up came from Enter: the focus leaving the box right after it,
  // with nothing changed, is spared a second one.
  bool FLookedUpByEnter = false;
  // The machine number whose look-up waits for the databases now; empty
  // when none does.
  QString FLookingUp;
  // While the red note says a server is full: its text, and what the note
  // said (and whether it showed) before.
  QString FFullNote;
  QString FNoteBeforeFull;
  bool FNoteBeforeFullVisible = false;
  // One device per printer name chosen in this run, so what the set-up
  // dialog changed stays with that printer until the program ends.
  // Made on first need, also by the preview for the printer's resolution.
  mutable std::map<QString, std::unique_ptr<QPrinter>> FPrinters;
};

extern TfmMain* fmMain;

#include "services/errors.h"
#include "services/ui_seam.h"

template <class F>
void TfmMain::Guard(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}
