#pragma once

// The steps of an operator and the promise checked after each, shared by the
// property tests of the window offline (test_operator_paths) and against the
// databases (test_operator_paths_online). See test_operator_paths.cpp.
#include "tests/app/operator_reference.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/recording_printer.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_paths.h"

#include "app/controls.h"
#include "app/print_journal_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

namespace operator_steps {

inline const QString kPrinter = QStringLiteral("青禾测试打印机");

// ---- The window under test ----

struct TDesk {
  TDesk(TfmMain& window, TTestUi& ui) : D(&window), Ui(ui) {
    Ui.OnCreatePrinter = [this](const QString&) {
      auto printer = std::make_unique<TRecordingPrinter>(300);
      Printer = printer.get();
      return printer;
    };
    Ui.OnSaveFile = [this](const QString&) { return ExportFile; };
    W().cbxPrinters->addItem(kPrinter);
    W().cbxPrinters->setCurrentIndex(W().cbxPrinters->count() - 1);
    // The pick lists as the ERP gives them once connected.
    if (W().cbxNylonClass->count() == 0)
      W().cbxNylonClass->addItems({QStringLiteral("半光"), QStringLiteral("大有光")});
    W().cbxNylonGloss->addItems({QStringLiteral("有光"), QStringLiteral("无光")});
    W().dtp->setDate(QDate(2024, 3, 1));
    static int n = 0;
    ExportFile = TestTempDir() + QStringLiteral("/operator-paths-%1.pdf").arg(++n);
    QFile::remove(ExportFile);
    // Each sequence's own journal, as a new desk's.
    QFile::remove(W().Journal().FileName());
  }
  TfmMain& W() { return D.W(); }

  TWindowActions D;
  TTestUi& Ui;
  TRecordingPrinter* Printer = nullptr;
  QString ExportFile;
  int Steps = 0;
  // Every job the journal should hold by now, oldest first, as this test
  // expected it when it went out: what a reprint of it must print.
  QList<TExpectedJob> Jobs;
};

// What the test knows that the window does not show: the active page (it
// chooses which box typing goes to) and whether each page's number was taken
// (Enter or Tab after it; typed alone, it may or may not have been).
struct TModel {
  int Page = 0;
  bool Taken[2] = {true, true};
};

inline std::string S(const QString& s) { return s.toStdString(); }

inline std::string Join(const QList<QStringList>& cells) {
  std::ostringstream out;
  for (int i = 0; i < cells.size(); ++i) out << "\n    [" << i << "] " << S(cells[i].join(" | "));
  return out.str();
}

// How the steps ended, for the run's summary: labels printed, or a reason.
inline std::map<std::string, int>& Outcomes() {
  static std::map<std::string, int> outcomes;
  return outcomes;
}

// The promise, after every step.
inline void CheckPrintedPages(TDesk& desk, const TExpectedJob& expected);

inline void CheckThePromise(const TModel& model, TDesk& desk) {
  TfmMain& w = desk.W();
  QCoreApplication::processEvents();
  const TExpectedJob expected = ExpectedJob(w, model.Taken[model.Page]);

  // The preview first: 打印 brings it back to sheet 1.
  const int sheet = w.PreviewPage() - 1;
  TRecordingSurface96 surface(w.pb->width(), w.pb->height());
  w.pb->render(&surface);
  const TRect r = w.PreviewRect();
  const bool previewTooSmall =
      r.Width() / expected.Cols <= 20 || r.Height() / expected.Rows <= 10;

  desk.Ui.Clear();
  const int jobsBefore = desk.Printer ? desk.Printer->Jobs() : 0;
  desk.D.Click(w.sbtPrint);
  const bool printed = desk.Printer && desk.Printer->Jobs() > jobsBefore;
  const QStringList boxes = desk.Ui.Errors + desk.Ui.Infos;

  ++Outcomes()[(model.Page ? "page 1: " : "page 0: ") +
               (printed ? std::string("printed") : S(boxes.value(0).left(12)))];
  if (!printed) {
    RC_ASSERT(boxes.size() == 1u);
    const QString said = boxes.first();
    const bool saidItsNumberIsNotTaken =
        expected.NumberMaybeNotTaken && said == expected.NumberNotTakenText;
    if (!saidItsNumberIsNotTaken) {
      RC_LOG() << "打印 said: " << S(said) << "\nexpected: " << S(expected.Refusal) << "\n";
      RC_ASSERT(said == expected.Refusal);
    }
    RC_ASSERT(!said.isEmpty());
    // The preview shows no label, only the same reason in one line.
    QStringList shown;
    for (const TDrawnText& t : surface.Page()) shown << t.Text;
    RC_LOG() << "preview shows: " << S(shown.join(" | ")) << "\n";
    RC_ASSERT(shown == QStringList{said});
    return;
  }
  // Printed: nothing to refuse, and exactly the expected labels.
  RC_LOG() << "expected refusal: " << S(expected.Refusal) << "; boxes: " << S(boxes.join('|'))
           << "\n";
  RC_ASSERT(expected.Refusal.isEmpty());
  RC_ASSERT(boxes.isEmpty());
  CheckPrintedPages(desk, expected);
  desk.Jobs.append(expected);
  // The preview showed sheet `sheet` of the same job (the grid alone where
  // its cells are too small for labels).
  if (sheet < 0 || sheet >= expected.Sheets()) RC_FAIL("preview on sheet " + std::to_string(sheet + 1));
  const QList<QStringList> shown =
      TextsByCell(surface.Page(), QRectF(r.Left, r.Top, r.Width(), r.Height()), expected.Rows,
                  expected.Cols);
  QList<QStringList> want = expected.SheetCells(sheet);
  if (previewTooSmall) want = QList<QStringList>(want.size());
  // Outside the sheet, only the note of small labels.
  if (!expected.PreviewNote.isEmpty()) want.last() = QStringList{expected.PreviewNote};
  if (shown != want)
    RC_FAIL("preview of sheet " + std::to_string(sheet + 1) + " differs; shows:" + Join(shown) +
            "\n  want:" + Join(want));
}

// What the recording printer got: exactly the expected labels, sheet by
// sheet, the last sheet first.
inline void CheckPrintedPages(TDesk& desk, const TExpectedJob& expected) {
  const QList<TDrawnPage>& pages = desk.Printer->Pages();
  RC_LOG() << "sheets printed " << pages.size() << ", expected " << expected.Sheets() << "\n";
  RC_ASSERT(pages.size() == expected.Sheets());
  const QRectF printedSheet(std::trunc(expected.OffsetLeft / 25.4 * 300),
                            std::trunc(expected.OffsetTop / 25.4 * 300),
                            std::trunc(expected.PaperWidth / 25.4 * 300),
                            std::trunc(expected.PaperHeight / 25.4 * 300));
  for (int p = 0; p < pages.size(); ++p) {
    // The last sheet first.
    const int s = expected.Sheets() - 1 - p;
    const QList<QStringList> got = TextsByCell(pages[p], printedSheet, expected.Rows, expected.Cols);
    const QList<QStringList> want = expected.SheetCells(s);
    if (got != want)
      RC_FAIL("printed sheet " + std::to_string(s + 1) + " differs; got:" + Join(got) +
              "\n  want:" + Join(want));
  }
}

// 导出PDF: the same labels as 打印, one page per sheet in reading order
// (read back by their date and position lines), or the same refusal.
inline void CheckTheExport(const TModel& model, TDesk& desk) {
  TfmMain& w = desk.W();
  // An export is drawn at 600 dpi.
  const TExpectedJob expected = ExpectedJob(w, model.Taken[model.Page], 600);
  QFile::remove(desk.ExportFile);
  desk.Ui.Clear();
  desk.D.Click(w.sbtExportPdf);
  if (!QFile::exists(desk.ExportFile)) {
    const QStringList boxes = desk.Ui.Errors + desk.Ui.Infos;
    RC_ASSERT(boxes.size() == 1u);
    RC_ASSERT(boxes.first() == expected.Refusal ||
              (expected.NumberMaybeNotTaken && boxes.first() == expected.NumberNotTakenText));
    return;
  }
  RC_ASSERT(expected.Refusal.isEmpty());
  desk.Jobs.append(expected);
  const TPdfLabels pdf(desk.ExportFile);
  RC_ASSERT(pdf.Error().isEmpty());
  RC_ASSERT(pdf.PageCount() == expected.Sheets());
  const bool dateLines = w.chbIncludeDateAndPos->isChecked();
  const QString& source = expected.Source;
  for (int s = 0; s < expected.Sheets(); ++s) {
    QStringList want;
    for (int c = 0; c < expected.LabelsPerSheet(); ++c) {
      const int k = expected.LabelAt(s, c);
      want << (k >= 0 && dateLines
                   ? source + expected.Positions[k]
                   : QString());
    }
    const QStringList got = pdf.Cells(s, expected.Rows, expected.Cols);
    if (got != want)
      RC_FAIL("exported page " + std::to_string(s + 1) + ": " + S(got.join(',')) + " want " +
              S(want.join(',')));
  }
}

// ---- What an operator does ----

using TCommand = rc::state::Command<TModel, TDesk>;

// A value in [from, to) with every value equally likely: RapidCheck's own
// inRange narrows with the size, which would keep short sequences on the
// first page, the first box, the first value.
inline int Pick(int from, int to) {
  return *rc::gen::resize(rc::kNominalSize, rc::gen::inRange(from, to));
}

// Every command acts, then checks the promise on the window it left.
template <class Self>
struct TStep : TCommand {
  void run(const TModel& model, TDesk& desk) const override {
    if (qEnvironmentVariableIsSet("QINGHE_PROPERTY_TRACE")) {
      this->show(std::cout);
      std::cout << "\n";
    }
    static_cast<const Self*>(this)->Act(model, desk);
    ++desk.Steps;
    TModel after = model;
    this->apply(after);
    CheckThePromise(after, desk);
  }
};

const char* kEnds[] = {"Enter", "Tab", "nothing"};

struct SwitchPage : TStep<SwitchPage> {
  SwitchPage() = default;
  explicit SwitchPage(int page) : Page(page) {}
  int Page = Pick(0, 2);
  // Leaving a page may take the number typed in its box (when the box had
  // the focus); the model does not guess.
  void apply(TModel& m) const override { m.Page = Page; }
  void Act(const TModel&, TDesk& d) const { d.D.ClickTab(Page); }
  void show(std::ostream& os) const override { os << "click the tab of page " << Page; }
};

struct TypeNumber : TStep<TypeNumber> {
  TypeNumber() = default;
  TypeNumber(int value, int end) : Value(value), End(end) {}
  int Value = Pick(0, 8);
  int End = Pick(0, 3);
  QString Text(int page) const {
    static const char* covered[] = {"12", "7", " 5 ", "101", "", "打样3", "abc", "99"};
    static const char* rewound[] = {"5", "05", "123", "A3", "", " 7", "x9", "60"};
    return QString::fromUtf8(page == 0 ? covered[Value] : rewound[Value]);
  }
  void apply(TModel& m) const override { m.Taken[m.Page] = End != 2; }
  void Act(const TModel& m, TDesk& d) const {
    TEdit* box = m.Page == 0 ? d.W().leBFMachineNum : d.W().leRewindMachineNum;
    const QString text = Text(m.Page);
    if (End == 0) {
      TypeAndEnter(box, text);
    } else if (End == 1) {
      d.D.Type(box, text);
    } else {
      d.D.TypeOnly(box, text);
    }
  }
  void show(std::ostream& os) const override {
    os << "type \"" << S(Text(0)) << "\" (page 0) / \"" << S(Text(1))
       << "\" (page 1) into the active page's number box, then " << kEnds[End];
  }
};

// Clicks one of the page's own buttons or boxes; on the page that is not
// shown its buttons cannot be reached, so the click is skipped there.
struct ClickPageControl : TStep<ClickPageControl> {
  int Which = Pick(0, 12);
  static const char* Name(int which) {
    static const char* names[] = {"256", "288", "312", "打样", "L", "R", "S", "X",
                                  "60", "二次倒筒", "一次倒筒 + 第一个车间", "一次倒筒 + 最后一个车间"};
    return names[which];
  }
  void apply(TModel&) const override {}
  void Act(const TModel& m, TDesk& d) const {
    TfmMain& w = d.W();
    if (m.Page == 0 && Which < 8) {
      QAbstractButton* buttons[] = {w.rbSpindles256, w.rbSpindles288, w.rbSpindles312, w.rbSamples,
                                    w.chbSideL,      w.chbSideR,      w.chbLayerUpper, w.chbLayerLower};
      d.D.Click(buttons[Which]);
    } else if (m.Page == 1 && Which == 8) {
      d.D.Click(w.rbSpindles60);
    } else if (m.Page == 1 && Which == 9) {
      d.D.Click(w.rbx2ndRewind);
    } else if (m.Page == 1 && Which >= 10) {
      d.D.ClickFirstRewind();
      // The workrooms are the demo's offline and the databases' online: the
      // first or the last the popup lists.
      TComboBox* workrooms = w.cbxRewindSrcWorkroom;
      if (d.D.WorkroomPopupOpen() && workrooms->count() > 0)
        d.D.ChooseWorkroom(workrooms->itemText(Which == 10 ? 0 : workrooms->count() - 1));
    }
  }
  void show(std::ostream& os) const override { os << "click " << Name(Which) << " if shown"; }
};

struct SetSpin : TStep<SetSpin> {
  SetSpin() = default;
  SetSpin(int which, int value) : Which(which), Value(value) {}
  int Which = Pick(0, 9);
  int Value = Pick(0, 10);
  QString Text() const {
    switch (Which) {
      case 8: {  // 从第 N 个标签开始
        static const int n[] = {1, 1, 2, 3, 4, 5, 6, 8, 9, 80};
        return QString::number(n[Value]);
      }
      case 0:
      case 1: {  // J from, J to
        static const int j[] = {1, 1, 2, 3, 5, 8, 9, 13, 19, 2};
        return QString::number(j[Value]);
      }
      case 2:
      case 3: {  // rows, columns
        static const int n[] = {1, 2, 3, 4, 9, 1, 2, 2, 4, 5};
        return QString::number(n[Value]);
      }
      case 4: {  // paper width
        static const char* v[] = {"0", "5", "47.9", "48", "100", "100", "210", "999.9", "62.5", "36"};
        return v[Value];
      }
      case 5: {  // paper height
        static const char* v[] = {"0", "13.9", "14", "25", "25", "30", "63", "999.9", "7", "100"};
        return v[Value];
      }
      default: {  // offsets
        static const char* v[] = {"0", "-99.9", "99.9", "-1.5", "2", "0", "12.5", "-20", "0.4", "50"};
        return v[Value];
      }
    }
  }
  void apply(TModel&) const override {}
  void Act(const TModel& m, TDesk& d) const {
    TfmMain& w = d.W();
    QWidget* spins[] = {w.seStartJ,     w.seEndJ,        w.seLabelRows, w.seLabelCols,
                        w.fePaperWidth, w.fePaperHeight, w.feOffsetTop, w.feOffsetLeft,
                        w.seStartCell};
    if (Which <= 1 && m.Page != 0) return;  // J is on the covered page
    d.D.SetSpin(spins[Which], Text());
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"J from",     "J to",         "rows",
                                  "columns",    "paper width",  "paper height",
                                  "top offset", "left offset",  "start cell"};
    os << "set " << names[Which] << " to " << S(Text());
  }
};

struct Entry : TStep<Entry> {
  int Which = Pick(0, 6);
  int Value = Pick(0, 6);
  QString Text() const {
    static const char* batches[] = {"K1234", "20J5", "T1", "", "  ", "a1b"};
    static const char* specs[] = {"20D/70D", "40D", "A-B-C", "", "30D/75D", "70D/24F"};
    static const char* glosses[] = {"有光", "无光", "", "半消光", "有光", "x"};
    return QString::fromUtf8(Which == 0 ? batches[Value] : Which == 1 ? specs[Value] : glosses[Value]);
  }
  void apply(TModel&) const override {}
  void Act(const TModel&, TDesk& d) const {
    TfmMain& w = d.W();
    switch (Which) {
      case 0:
        d.D.Type(w.leCyNo, Text());
        break;
      case 1:
        d.D.Type(w.leCySpec, Text());
        break;
      case 2:
        w.cbxNylonGloss->setEditText(Text());
        break;
      case 3:
        d.D.Click(w.rgbDirs->Button(Value % 4));
        break;
      case 4:
        d.D.Click(w.rgbQualityFlag->Button(Value % 4));
        break;
      default:
        w.cbxNylonClass->setCurrentIndex(Value % 3 - 1);
        break;
    }
  }
  void show(std::ostream& os) const override {
    static const char* names[] = {"batch", "spec", "gloss", "twist item", "quality item", "class item"};
    os << names[Which] << " " << (Which < 3 ? S(Text()) : std::to_string(Value % 4));
  }
};

struct ToggleContent : TStep<ToggleContent> {
  ToggleContent() = default;
  explicit ToggleContent(int which) : Which(which) {}
  int Which = Pick(0, 7);
  void apply(TModel&) const override {}
  void Act(const TModel&, TDesk& d) const {
    TfmMain& w = d.W();
    QCheckBox* boxes[] = {w.chbIncludeVLK,         w.chbIncludeCyInfo,    w.chbIncludeQualityLevel,
                          w.chbIncludeDateAndPos,  w.chbIncludeNylonSpec, w.chbIncludeNylonFibers,
                          w.chbIncludeNylonCharacter};
    d.D.Click(boxes[Which]);
  }
  void show(std::ostream& os) const override { os << "toggle content box " << Which; }
};

struct Select : TStep<Select> {
  std::vector<int> Picks = *rc::gen::container<std::vector<int>>(
      std::size_t(Pick(0, 4)), rc::gen::resize(rc::kNominalSize, rc::gen::inRange(0, 1000)));
  bool SelectedOnly = *rc::gen::arbitrary<bool>();
  void apply(TModel&) const override {}
  void Act(const TModel&, TDesk& d) const {
    TfmMain& w = d.W();
    // One click at a time, against the list as it is then: the first click
    // into the list may take a number still being typed, and rebuild it.
    for (int p : Picks) {
      if (w.lbxSpindleNum->count() == 0) break;
      d.D.SelectPositions({p * w.lbxSpindleNum->count() / 1000});
    }
    if (SelectedOnly) d.D.Click(w.chbPrintSelectedOnly);
  }
  void show(std::ostream& os) const override {
    os << "ctrl-click rows at";
    for (int p : Picks) os << " " << p / 10.0 << "%";
    if (SelectedOnly) os << ", then click 只打印选中的标签";
  }
};

struct TurnPreview : TStep<TurnPreview> {
  int Times = Pick(1, 40);
  void apply(TModel&) const override {}
  void Act(const TModel&, TDesk& d) const {
    for (int i = 0; i < Times; ++i) d.D.Click(d.W().sbtNextPage);
  }
  void show(std::ostream& os) const override { os << "next preview sheet x" << Times; }
};

// A whole page filled as an operator fills it for a job, so that sequences
// reach printable windows often.
struct FillPage : TStep<FillPage> {
  FillPage() = default;
  explicit FillPage(int spindles) : Spindles(spindles) {}
  int Spindles = Pick(0, 4);
  void apply(TModel& m) const override { m.Taken[m.Page] = true; }
  void Act(const TModel& m, TDesk& d) const {
    TfmMain& w = d.W();
    if (m.Page == 0) {
      QAbstractButton* counts[] = {w.rbSpindles256, w.rbSpindles288, w.rbSpindles312, w.rbSamples};
      d.D.FillCovered(QStringLiteral("12"), counts[Spindles], true, true, true, true, 1,
                      Spindles == 2 ? 13 : Spindles == 1 ? 9 : 8);
      return;
    }
    TypeAndEnter(w.leRewindMachineNum, QStringLiteral("5"));
    d.D.Click(w.rbx2ndRewind);
    d.D.Click(w.rgbDirs->Button(1 + Spindles % 3));
    d.D.Type(w.leCyNo, QStringLiteral("K1234"));
    d.D.Type(w.leCySpec, QStringLiteral("20D/70D"));
  }
  void show(std::ostream& os) const override {
    os << "fill the active page for a job (spindle button " << Spindles << ")";
  }
};

// "打印记录" (Ctrl+H): one of the newest jobs printed again, whole or chosen
// positions of it, exactly as it went out then, on the sheet and from the
// start cell the window has now.
struct Reprint : TStep<Reprint> {
  Reprint() = default;
  Reprint(int row, std::vector<int> picks) : Row(row), Picks(std::move(picks)) {}
  int Row = Pick(0, 4);
  std::vector<int> Picks = *rc::gen::container<std::vector<int>>(
      std::size_t(Pick(0, 4)), rc::gen::resize(rc::kNominalSize, rc::gen::inRange(0, 1000)));
  void apply(TModel&) const override {}
  void Act(const TModel&, TDesk& d) const {
    TfmMain& w = d.W();
    d.D.Click(w.sbtJournal);
    auto* journal = w.findChild<TfmPrintJournal*>();
    // Closed, the journal gives the activation back to the main window, as
    // a window manager does.
    struct TBack {
      TfmMain& W;
      ~TBack() {
        // The journal's own activation may still be on its way.
        QTest::qWait(20);
        QApplication::setActiveWindow(&W);
        (void)QTest::qWaitForWindowActive(&W, 1000);
      }
    } back{w};
    RC_ASSERT(journal != nullptr);
    RC_ASSERT(journal->tblJobs->rowCount() == int(d.Jobs.size()));
    if (d.Jobs.isEmpty()) {
      journal->close();
      return;
    }
    const int row = std::min<int>(Row, d.Jobs.size() - 1);
    const TExpectedJob& then = d.Jobs[d.Jobs.size() - 1 - row];
    journal->tblJobs->selectRow(row);
    RC_ASSERT(journal->lbxJobPositions->count() == int(then.Positions.size()));
    QList<int> chosen;
    for (int p : Picks) {
      const int i = p * int(then.Positions.size()) / 1000;
      journal->lbxJobPositions->item(i)->setSelected(true);
      if (!chosen.contains(i)) chosen << i;
    }
    const TExpectedJob expected = ExpectedReprint(w, then, chosen);
    d.Ui.Clear();
    const int jobsBefore = d.Printer ? d.Printer->Jobs() : 0;
    QTest::mouseClick(journal->sbtReprint, Qt::LeftButton);
    journal->close();
    const bool printed = d.Printer && d.Printer->Jobs() > jobsBefore;
    const QStringList boxes = d.Ui.Errors + d.Ui.Infos;
    ++Outcomes()[printed ? std::string("reprinted") : "reprint: " + S(boxes.value(0).left(12))];
    if (!printed) {
      RC_LOG() << "重新打印 said: " << S(boxes.join('|')) << "; expected " << S(expected.Refusal) << "\n";
      RC_ASSERT(boxes == QStringList{expected.Refusal});
      return;
    }
    RC_ASSERT(expected.Refusal.isEmpty());
    CheckPrintedPages(d, expected);
    d.Jobs.append(expected);
  }
  void show(std::ostream& os) const override {
    os << "打印记录: reprint job " << Row << " (newest first)";
    if (!Picks.empty()) {
      os << ", positions at";
      for (int p : Picks) os << " " << p / 10.0 << "%";
    }
  }
};

struct Export : TStep<Export> {
  void apply(TModel&) const override {}
  void Act(const TModel& m, TDesk& d) const { CheckTheExport(m, d); }
  void show(std::ostream& os) const override { os << "导出PDF"; }
};


// Runs the property: RapidCheck's sequences of `TCommands` on a desk that
// `run` makes for each sequence and hands to the check. About `wanted` steps
// in sequences of up to `maxSize` (about `perSequence` a sequence on
// average); RC_PARAMS, when set, says otherwise (a seed to replay, say).
// Prints how the steps ended; false when a sequence broke the promise (the
// shrunk one is printed above).
template <class... TCommands, class TRunSequence>
bool CheckOperatorPaths(const char* name, int wanted, int maxSize, int perSequence,
                        TRunSequence run) {
  if (qEnvironmentVariableIsEmpty("RC_PARAMS"))
    qputenv("RC_PARAMS", QStringLiteral("max_success=%1 max_size=%2 verbose_progress=0")
                             .arg(std::max(1, wanted / perSequence))
                             .arg(maxSize)
                             .toUtf8());
  int steps = 0, sequences = 0;
  QElapsedTimer clock;
  clock.start();
  const bool held = rc::check(name, [&] {
    run([&](TDesk& desk) {
      rc::state::check(TModel{}, desk, rc::state::gen::execOneOfWithArgs<TCommands...>());
      steps += desk.Steps;
      ++sequences;
    });
  });
  std::cout << "[ property ] " << steps << " steps in " << sequences << " sequences, "
            << clock.elapsed() / 1000.0 << " s; after each step:\n";
  for (const auto& [outcome, count] : Outcomes())
    std::cout << "[ property ]   " << count << " x " << outcome << "\n";
  return held;
}

// The steps wanted of a property: QINGHE_PROPERTY_STEPS, else `byDefault`.
inline int StepsWanted(int byDefault) {
  const int asked = qEnvironmentVariableIntValue("QINGHE_PROPERTY_STEPS");
  return asked > 0 ? asked : byDefault;
}

// Runs the steps on a desk, checking the promise after each, as the property
// does; a failure names the step.
inline void Replay(TDesk& desk, const std::vector<std::shared_ptr<const TCommand>>& steps) {
  TModel model;
  for (const auto& step : steps) {
    std::ostringstream shown;
    step->show(shown);
    try {
      step->run(model, desk);
    } catch (const rc::detail::CaseResult& result) {
      ADD_FAILURE() << "after \"" << shown.str() << "\": " << result.description;
      return;
    }
    step->apply(model);
  }
}

}  // namespace operator_steps
