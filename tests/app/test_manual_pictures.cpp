// The pictures of the operators' manual (docs/操作说明.md), made from the real
// window on the demo factory's data with a fixed date: the covered-yarn page
// with machine 12 looked up, the rewound-yarn page, a selection on a partly
// used sheet, a missing entry, the print journal, and one label drawn large.
// A change to the window shows in the pictures: the test fails when a picture
// in docs/images no longer matches what it makes, and leaves the new one in
// build/artefacts/manual/. QINGHE_UPDATE_PICTURES=1 writes them into
// docs/images instead, to be looked at and committed.
#include "app/controls.h"
#include "app/print_journal_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "labels/label_painter.h"
#include "labels/qt_draw_surface.h"
#include "production/production_caches.h"
#include "tests/app/window_driver.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

const QString kPictures = QStringLiteral(QINGHE_SOURCE_DIR "/docs/images");
const QString kArtefacts = QStringLiteral(QINGHE_BINARY_DIR "/artefacts/manual");

// Pixels whose colour differs by more than a trace of antialiasing.
int DifferentPixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) > 24 || std::abs(p.green() - q.green()) > 24 ||
          std::abs(p.blue() - q.blue()) > 24)
        ++n;
    }
  return n;
}

// The picture `name` as the manual has it, or a failure that says what
// changed and where the new one is.
void ExpectPicture(const QString& name, const QImage& made) {
  const QImage image = made.convertToFormat(QImage::Format_RGB32);
  QDir().mkpath(kArtefacts);
  image.save(kArtefacts + "/" + name);
  const QString committed = kPictures + "/" + name;
  if (qEnvironmentVariableIntValue("QINGHE_UPDATE_PICTURES") == 1) {
    QDir().mkpath(kPictures);
    ASSERT_TRUE(image.save(committed)) << S(committed);
    return;
  }
  const QImage before(committed);
  ASSERT_FALSE(before.isNull()) << S(committed) << " is missing; the new picture is in "
                                << S(kArtefacts) << " (QINGHE_UPDATE_PICTURES=1 writes it)";
  ASSERT_EQ(before.size(), image.size()) << S(name) << ": the window's size changed";
  const int changed = DifferentPixels(before.convertToFormat(QImage::Format_RGB32), image);
  // A few hundred pixels of a text's edge may round differently; a changed
  // word or control changes thousands.
  EXPECT_LE(changed, image.width() * image.height() / 1000)
      << S(name) << " no longer shows the window as it is (" << changed
      << " pixels differ); the new picture is in " << S(kArtefacts)
      << ": if the change is meant, copy it to docs/images (or run with QINGHE_UPDATE_PICTURES=1)";
}

class ManualPictures : public TDbTest {
 protected:
  void SetUp() override {
    TDbTest::SetUp();
    ResetProductionCachesForTest();
    // The demo factory, as scripts/demo.sh loads it.
    QFile sample(QStringLiteral(QINGHE_SOURCE_DIR "/resources/demo/sample.sql"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    TTestDbConnection db;
    db.Exec(QStringLiteral("SET @port = %1, @erp_user = 'vlkadm', @erp_password = %2")
                .arg(TestServer().Port)
                .arg(db.Quote(TestServer().VlkadmPassword)));
    db.Exec(QString::fromUtf8(sample.readAll()));
    UseTestSiteSettings();
    // A cursor that does not blink is drawn the same in every picture.
    QApplication::setCursorFlashTime(0);
    P = std::make_unique<TProgram>();
    W = &P->MainWindow();
    W->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return W->ConnectAttemptDone(); }, 20000));
    ASSERT_TRUE(W->AppDbConnected()) << S(Ui.Errors.join("; "));
    ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 20000));
    QApplication::setActiveWindow(W);
    (void)QTest::qWaitForWindowActive(W, 2000);
    A = TWindowActions(W);
    // What differs from run to run is set as a factory would see it: the
    // date, the printer, and the server's address in the status line.
    W->dtp->setDate(QDate(2024, 3, 1));
    W->cbxPrinters->clear();
    W->cbxPrinters->addItem(QStringLiteral("qinghe-pdf"));
    W->cbxPrinters->setCurrentIndex(0);
  }
  void TearDown() override {
    P.reset();
    ResetProductionCachesForTest();
  }
  // A click on an empty spot of the preview: it takes the focus (no text
  // cursor shows) and changes nothing.
  void ClickPreview() {
    QTest::mouseClick(W->pb, Qt::LeftButton, {}, QPoint(4, 4));
    QApplication::processEvents();
  }
  void Status() { W->StatusBar1->setText(QStringLiteral("连接数据库成功: 192.168.1.10:3306")); }
  QImage Window() {
    Status();
    QApplication::processEvents();
    return W->grab().toImage();
  }

  TTestUi Ui;
  std::unique_ptr<TProgram> P;
  TfmMain* W = nullptr;
  TWindowActions A;
};
}  // namespace

TEST_F(ManualPictures, TheWindowAsTheManualShowsIt) {
  // The covered-yarn page: machine 12 looked up.
  TypeAndEnter(W->leBFMachineNum, QStringLiteral("12"));
  ASSERT_EQ(W->lbxSpindleNum->count(), 288);
  ASSERT_EQ(S(W->leCyNo->text()), "K1234");
  ExpectPicture(QStringLiteral("window-covered.png"), Window());

  // Three positions chosen, printed on a sheet whose first three labels are
  // used: the chosen ones are framed in the preview. A click on the preview
  // takes the cursor out of the start cell's box, and nothing else.
  A.SelectPositions({3, 40, 100});
  A.Click(W->chbPrintSelectedOnly);
  A.SetSpin(W->seStartCell, QStringLiteral("4"));
  ClickPreview();
  ASSERT_TRUE(W->chbPrintSelectedOnly->isChecked());
  ASSERT_EQ(W->lbxSpindleNum->selectedItems().size(), 3);
  ExpectPicture(QStringLiteral("window-selected.png"), Window());

  // Back to the whole machine on a new sheet, and the batch number missing:
  // the preview says so instead of showing labels, and its page line shows
  // no page. The cursor waits in the empty box.
  A.Click(W->chbPrintSelectedOnly);
  A.SelectPositions({3, 40, 100});
  A.SetSpin(W->seStartCell, QStringLiteral("1"));
  A.TypeOnly(W->leCyNo, QString());
  ASSERT_FALSE(W->chbPrintSelectedOnly->isChecked());
  ASSERT_EQ(W->lbxSpindleNum->selectedItems().size(), 0);
  ASSERT_EQ(W->lbxSpindleNum->count(), 288);
  // As the manual says under the picture.
  ASSERT_EQ(S(W->lbPage->text()), "第 0 / 0 页");
  ASSERT_FALSE(W->sbtPrevPage->isEnabled());
  ASSERT_FALSE(W->sbtNextPage->isEnabled());
  ExpectPicture(QStringLiteral("window-missing.png"), Window());

  // The rewound-yarn page: DT 5, a second rewinding, 单S, the batch looked
  // up for its spec; the preview shows the labels.
  A.ClickTab(1);
  TypeAndEnter(W->leRewindMachineNum, QStringLiteral("5"));
  A.Click(W->rbx2ndRewind);
  A.Click(W->rgbDirs->Button(1));
  A.Type(W->leCyNo, QStringLiteral("K1234"));
  ClickPreview();
  ASSERT_EQ(W->lbxSpindleNum->count(), 60);
  ASSERT_TRUE(W->WhyNothingToPrint().isEmpty()) << S(W->WhyNothingToPrint());
  ExpectPicture(QStringLiteral("window-rewound.png"), Window());
}

TEST_F(ManualPictures, TheJournalAndOneLabel) {
  // Jobs of a morning, as the journal keeps them.
  TPrintJournal& journal = W->Journal();
  QFile::remove(journal.FileName());
  TypeAndEnter(W->leBFMachineNum, QStringLiteral("12"));
  const TLabelEntries covered = W->LabelEntries();
  QString error;
  auto job = [&](const QTime& at, const QString& kind, const QList<int>& positions) {
    TJournalEntry e;
    e.Time = QDateTime(QDate(2024, 3, 1), at);
    e.Account = QStringLiteral("czy01");
    e.Kind = kind;
    e.Machine = QStringLiteral("12");
    e.Entries = covered;
    e.Entries.Positions.clear();
    for (int i : positions) e.Entries.Positions << covered.Positions[i];
    e.Target = QStringLiteral("qinghe-pdf");
    e.Labels = int(positions.size());
    e.Sheets = (e.Labels + 7) / 8;
    e.Sheet = W->SheetSpec();
    ASSERT_TRUE(journal.Append(e, &error)) << S(error);
  };
  QList<int> all;
  for (int i = 0; i < 288; ++i) all << i;
  job(QTime(8, 2, 11), QStringLiteral("打印"), all);
  job(QTime(9, 15, 40), QStringLiteral("打印"), {3, 40, 100});
  job(QTime(10, 31, 5), QStringLiteral("重新打印"), {40});
  A.Click(W->sbtJournal);
  auto* window = W->findChild<TfmPrintJournal*>();
  ASSERT_NE(window, nullptr);
  // As on a desk's screen: the offscreen one is smaller than any.
  window->resize(1000, 560);
  window->dtpJournalDate->setDate(QDate(2024, 3, 1));
  window->tblJobs->selectRow(1);
  window->lbxJobPositions->item(1)->setSelected(true);
  QApplication::processEvents();
  ExpectPicture(QStringLiteral("journal.png"), window->grab().toImage());
  window->close();

  // One label, large: 25 x 12.5 mm at 24 pixels a millimetre.
  QImage label(600, 300, QImage::Format_RGB32);
  label.fill(Qt::white);
  {
    QPainter painter(&label);
    painter.setPen(QColor(192, 192, 192));
    painter.drawRect(0, 0, 599, 299);
    TQtDrawSurface surface(painter);
    DrawLabel(surface, TRect{0, 0, 600, 300}, 0, W->LabelEntries());
  }
  ExpectPicture(QStringLiteral("label.png"), label);
}
