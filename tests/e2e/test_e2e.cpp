// The whole program in-process, as the operator meets it: the start-up
// sequence of main(), detection and connecting against the demo factory on
// the test server, a machine number typed and Enter pressed, the preview,
// printing on the private CUPS server's PDF queue with the pages read back,
// and what the run leaves in the configuration folder.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/program.h"
#include "db/data_module.h"
#include "services/app_identity.h"
#include "services/site_settings.h"
#include "tests/app/cups_queue.h"
#include "tests/app/pdf_labels.h"
#include "tests/app/window_driver.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {
std::string S(const QString& s) { return s.toStdString(); }

// Before Qt asks CUPS for printers the first time.
const bool kCups = TCupsQueue::UseServer();

QRectF SheetOnQueuePage() { return TCupsQueue::SheetOnPage("qinghe-pdf"); }

class EndToEnd : public TDemoFactoryTest {
 protected:
  void SetUp() override {
    const QString why = TCupsQueue::Unavailable();
    if (!why.isEmpty()) GTEST_SKIP() << S(why);
    ASSERT_TRUE(kCups);
    TDemoFactoryTest::SetUp();
    QDir(AppConfigDir()).removeRecursively();
  }

  // Starts the program and waits for the background connection's result.
  void Start() {
    P = std::make_unique<TProgram>();
    A = TWindowActions(&P->MainWindow());
    P->MainWindow().show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return P->MainWindow().ConnectAttemptDone(); }, 30000))
        << S(Ui.Errors.join('|'));
    ASSERT_TRUE(QTest::qWaitFor([] { return !fmDM->ConnectingThreadRunning(); }, 30000));
  }

  void ChoosePrinter() {
    TfmMain& w = A.W();
    const int i = w.cbxPrinters->findText("qinghe-pdf");
    ASSERT_GE(i, 0);
    w.cbxPrinters->setCurrentIndex(i);
  }

  // Presses 打印 and reads back the PDF the queue wrote.
  std::unique_ptr<TPdfLabels> PrintAndCollect() {
    const QStringList before = TCupsQueue::OutFiles();
    A.Click(A.W().sbtPrint);
    EXPECT_TRUE(Ui.Errors.isEmpty()) << S(Ui.Errors.join('|'));
    const QString file = TCupsQueue::WaitForNewOutput(before);
    EXPECT_FALSE(file.isEmpty()) << "no PDF from the queue";
    return std::make_unique<TPdfLabels>(file);
  }

  // The expected names of one sheet from list entries [from, from + 8).
  QStringList SheetNames(int from, const QString& prefix = QString()) {
    QStringList names;
    for (int i = from; i < from + 8; ++i)
      names.append(i < A.W().LabelEntries().Positions.size()
                       ? prefix + A.W().LabelEntries().Positions.at(i)
                       : QString());
    return names;
  }

  TTestUi Ui;
  std::unique_ptr<TProgram> P;
  TWindowActions A;
};
}  // namespace

TEST_F(EndToEnd, OperatorFillsAMachineFromTheFactoryAndPrintsItThroughCups) {
  Start();
  TfmMain& w = A.W();
  EXPECT_TRUE(w.AppDbConnected());
  EXPECT_EQ(w.StatusText(),
            QString("连接数据库成功: 127.0.0.1:%1").arg(TestServer().Port));

  TypeAndEnter(w.leBFMachineNum, "12");
  EXPECT_TRUE(w.rbSpindles288->isChecked());
  EXPECT_EQ(w.leCyNo->text(), "K1234");
  EXPECT_EQ(w.leCySpec->text(), "20D/70D");
  EXPECT_EQ(w.rgbDirs->ItemIndex(), 0);
  EXPECT_EQ(w.cbxNylonClass->currentText(), "半光");
  EXPECT_EQ(w.cbxNylonGloss->currentText(), "有光");
  ASSERT_EQ(w.LabelEntries().Positions.size(), 288);
  EXPECT_EQ(w.lbCount->text(), "共288个，选中0个");

  TypeAndEnter(w.leBFMachineNum, "201");
  EXPECT_TRUE(w.rbSpindles312->isChecked());
  EXPECT_EQ(w.LabelEntries().Positions.size(), 312);
  EXPECT_EQ(w.leCyNo->text(), "20J5");
  EXPECT_EQ(w.rgbDirs->ItemIndex(), 3) << "a double-covered card: 双包(无捻)";
  EXPECT_FALSE(w.chbIncludeDateAndPos->isChecked()) << "a J batch prints no date and position";
  TypeAndEnter(w.leBFMachineNum, "101");
  EXPECT_TRUE(w.rbSpindles256->isChecked());
  EXPECT_EQ(w.LabelEntries().Positions.size(), 256);
  TypeAndEnter(w.leBFMachineNum, "12");

  w.dtp->setDate(QDate(2024, 3, 1));
  A.Click(w.sbtRefreshPreview);
  EXPECT_TRUE(Ui.Errors.isEmpty()) << S(Ui.Errors.join('|'));
  EXPECT_EQ(w.PreviewRect().Width() % 4, 0);
  EXPECT_GT(w.PreviewRect().Width(), 0);

  ChoosePrinter();
  std::unique_ptr<TPdfLabels> pdf = PrintAndCollect();
  ASSERT_TRUE(pdf->Error().isEmpty()) << S(pdf->Error());
  ASSERT_EQ(pdf->PageCount(), 36);
  const QRectF sheet = SheetOnQueuePage();
  EXPECT_EQ(pdf->Cells(0, 2, 4, sheet), SheetNames(280)) << "the last sheet comes first";
  EXPECT_EQ(pdf->Cells(35, 2, 4, sheet), SheetNames(0)) << S(pdf->Text(35));
  EXPECT_EQ(pdf->Cells(35, 2, 4, sheet).value(0), "12L01S1");
  EXPECT_TRUE(pdf->Text(35).contains("K1234")) << S(pdf->Text(35));

  P.reset();  // the program ends: the settings are written, the log closed
  const QString cfg = ReadText(AppConfigDir() + "青禾.cfg");
  for (const char* line : {"纸张宽度=100\r\n", "纸张高度=25\r\n", "每页标签行数=2\r\n",
                           "每页标签列数=4\r\n", "打印起点.上=0\r\n", "打印起点.左=0\r\n",
                           "打印机=qinghe-pdf\r\n"})
    EXPECT_TRUE(cfg.contains(QString::fromUtf8(line))) << line << " in " << S(cfg);
  const QStringList log = ReadText(AppConfigDir() + "running.log").split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(log.size(), 2);
  EXPECT_TRUE(log.first().startsWith(" [") && log.first().endsWith("Info] 程序开始运行"))
      << S(log.first());
  EXPECT_TRUE(log.last().endsWith("Info] 程序结束运行")) << S(log.last());
}

TEST_F(EndToEnd, RewindingMachineByHandWithItsSourceWorkroom) {
  Start();
  TfmMain& w = A.W();
  A.ClickTab(1);
  TypeAndEnter(w.leRewindMachineNum, "5");
  ASSERT_EQ(w.LabelEntries().Positions.size(), 60);
  EXPECT_EQ(w.LabelEntries().Positions.first(), "D0501");
  // The workroom list now comes from the factory's covering machines.
  A.ClickFirstRewind();
  ASSERT_TRUE(A.WorkroomPopupOpen());
  A.ChooseWorkroom("总部.包覆二部.三车间");
  EXPECT_EQ(w.RewindSource(), "3");
  EXPECT_EQ(w.gbxRewindSrc->title(), "包纱来源（3）");
  TypeAndEnter(w.leCyNo, "K3002");  // a Z-only card: its spec and 单Z
  EXPECT_EQ(w.leCySpec->text(), "40D/140D");
  EXPECT_EQ(w.rgbDirs->ItemIndex(), 2);
  w.dtp->setDate(QDate(2024, 3, 1));
  ChoosePrinter();
  std::unique_ptr<TPdfLabels> pdf = PrintAndCollect();
  ASSERT_TRUE(pdf->Error().isEmpty()) << S(pdf->Error());
  ASSERT_EQ(pdf->PageCount(), 8);
  EXPECT_EQ(pdf->Cells(0, 2, 4, SheetOnQueuePage()), SheetNames(56, "3")) << S(pdf->Text(0));
}

TEST_F(EndToEnd, OfflineStartStillPrintsHandTypedEntries) {
  // A site whose directory server does not answer.
  QString site = ReadText(TestServer().SiteFile);
  site.replace(QRegularExpression("\\[directory\\][^\\[]*"),
               "[directory]\nhost=127.0.0.1\nport=1\nuser=vlkadm\npassword=x\n\n");
  const QString file = TestTempDir() + "/offline-site.ini";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(site.toUtf8());
  f.close();
  qputenv("QINGHE_SITE_CONFIG", file.toUtf8());
  ReloadSiteSettings();

  P = std::make_unique<TProgram>();
  A = TWindowActions(&P->MainWindow());
  P->MainWindow().show();
  // The detection runs in the background and its error comes as a box.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Ui.Errors.isEmpty(); }, 10000));
  TfmMain& w = A.W();
  ASSERT_EQ(Ui.Errors.size(), 1) << "the detection error is shown";
  Ui.Clear();
  EXPECT_FALSE(w.AppDbConnected());
  EXPECT_EQ(w.lbTechCardPrompt->text(), "数据库尚未连接，无法自动填写以下信息");

  // The operator types into the window, which is the active one then: only
  // there does Tab leave the box and so take the number.
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
  A.Type(w.leBFMachineNum, "7");
  A.Click(w.rbSpindles256);
  A.Click(w.chbSideL);
  A.Click(w.chbLayerUpper);
  A.SetSpin(w.seEndJ, "1");
  A.Type(w.leCyNo, "T100");
  A.Type(w.leCySpec, "20D/70D");
  A.Click(w.rgbDirs->Button(1));
  w.dtp->setDate(QDate(2024, 3, 1));
  ASSERT_EQ(w.LabelEntries().Positions.size(), 8);
  ChoosePrinter();
  std::unique_ptr<TPdfLabels> pdf = PrintAndCollect();
  ASSERT_TRUE(pdf->Error().isEmpty()) << S(pdf->Error());
  ASSERT_EQ(pdf->PageCount(), 1);
  EXPECT_EQ(pdf->Cells(0, 2, 4, SheetOnQueuePage()), SheetNames(0));
  EXPECT_TRUE(pdf->Text(0).contains("T100")) << S(pdf->Text(0));
  P.reset();
  EXPECT_TRUE(ReadText(AppConfigDir() + "青禾.cfg").contains("打印机=qinghe-pdf"));
}
