#include "tests/app/main_window_fixture.h"
#include "app/window_placement.h"
#include "services/app_cfg.h"
#include "services/app_version.h"
#include "services/platform/file_dialogs.h"
#include "tests/support/test_paths.h"
#include "app/program.h"

#include <QFileDialog>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QLocale>
#include <QSysInfo>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QTabWidget>

// A stamped build shows its stamp; a development build, whose stamp is the
// same for every one of them, says that it is one and when it was built.
TEST_F(MainWindowTest, CaptionCarriesTheVersion) {
  const QDateTime built =
      QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
  EXPECT_EQ(W->windowTitle(),
            QStringLiteral("青禾【开发版本：构建于 %1】").arg(built.toString("yyyy-MM-dd hh:mm")));
  const QDateTime at(QDate(2026, 12, 17), QTime(23, 41, 7));
  EXPECT_EQ(CaptionVersion(QStringLiteral("2024-05-01 08:00:00"), at),
            QStringLiteral("版本：2024-05-01 08:00:00"));
  EXPECT_EQ(CaptionVersion(QStringLiteral("2020-02-06 12:03:03"), at),
            QStringLiteral("开发版本：构建于 2026-12-17 23:41"));
  EXPECT_EQ(CaptionVersion(QStringLiteral("2020-02-06 12:03:03 DEBUG"), at),
            QStringLiteral("开发版本：构建于 2026-12-17 23:41"));
  EXPECT_EQ(CaptionVersion(QStringLiteral("2024-05-01 08:00:00 DEBUG"), at),
            QStringLiteral("版本：2024-05-01 08:00:00 DEBUG"));
}

// The window brings its own icon (the task bar and the window manager show
// it), drawn for the sizes they ask for.
TEST_F(MainWindowTest, WindowHasItsOwnIcon) {
  const QIcon icon = W->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int side : {16, 32, 48, 64, 128}) {
    SCOPED_TRACE(side);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side)));
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    ASSERT_EQ(image.size(), QSize(side, side));
    // The green of the tile at its centre's left, not a blank square.
    const QColor c = image.pixelColor(side / 8 + 1, side / 2);
    EXPECT_GT(c.green(), c.red() + 40) << qPrintable(c.name());
  }
}

// 打印 shows a printer, not the disk of "save"; 导出PDF has a picture of its
// own; the printer set-up button says what it is beside its picture.
TEST_F(MainWindowTest, ButtonsSayWhatTheyDo) {
  const QImage save =
      W->style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(QSize(16, 16)).toImage();
  QImage seen[2];
  int i = 0;
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(W->sbtPrint),
                             static_cast<QAbstractButton*>(W->sbtExportPdf)}) {
    SCOPED_TRACE(b->objectName().toStdString());
    ASSERT_FALSE(b->icon().isNull());
    const QImage image = b->icon().pixmap(QSize(16, 16)).toImage();
    EXPECT_NE(image.convertToFormat(QImage::Format_ARGB32),
              save.convertToFormat(QImage::Format_ARGB32));
    seen[i++] = image;
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(W->sbtPrinterSetup->text(), QStringLiteral("打印机设置"));
  EXPECT_EQ(W->sbtPrinterSetup->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_FALSE(W->sbtPrinterSetup->icon().isNull());
}

TEST_F(MainWindowTest, ClientAreaAndDefaultFont) {
  EXPECT_EQ(W->size(), QSize(980, 650));
  EXPECT_EQ(W->font().pixelSize(), 16);
}

TEST_F(MainWindowTest, EveryControlHasItsNameCaptionAndDefault) {
  struct {
    const char* name;
    const char* caption;  // nullptr: no caption to check
    int checked;          // -1: not checkable
  } cases[] = {
      {"rbSpindles256", "256", 0},          {"rbSpindles288", "288", 0},
      {"rbSpindles312", "312", 0},          {"rbSamples", "打样", 0},
      {"chbSideL", "L", 0},                 {"chbSideR", "R", 0},
      {"chbLayerUpper", "S", 0},            {"chbLayerLower", "X", 0},
      {"rbSpindles60", "60", 1},            {"rbx1stRewind", "一次倒筒", 0},
      {"rbx2ndRewind", "二次倒筒", 0},     {"chbIncludeVLK", "打印公司名称", 1},
      {"chbIncludeCyInfo", "打印包纱信息", 1}, {"chbIncludeQualityLevel", "打印质量等级", 1},
      {"chbIncludeDateAndPos", "打印日期锭位", 1}, {"chbIncludeNylonSpec", "打印锦纶规格", 1},
      {"chbIncludeNylonFibers", "打印锦纶孔数", 1},
      {"chbIncludeNylonCharacter", "打印锦纶特性", 1},
      {"chbPrintSelectedOnly", "只打印选中的标签", 0},
      {"sbtRefreshPreview", "刷新预览", -1}, {"sbtPrint", "打印", -1},
      {"lbTechCardPrompt", "数据库尚未连接，无法自动填写以下信息", -1},
      {"lbRewindPrompt", "无法获取倒筒机的成品信息，请手工填写并仔细核对", -1},
  };
  for (auto& c : cases) {
    QWidget* w = W->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    QString caption;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      caption = b->text();
      if (c.checked >= 0) {
        EXPECT_EQ(b->isChecked(), c.checked == 1) << c.name;
      }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      caption = l->text();
    }
    EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.name;
  }
  for (const char* name :
       {"dtp", "pcLabelType", "tsOriginalCyLabel", "tsRewindedCyLabel", "leBFMachineNum",
        "seStartJ", "seEndJ", "leRewindMachineNum", "gbxRewindSrc", "cbxRewindSrcWorkroom",
        "leCyNo", "leCySpec", "rgbDirs", "rgbQualityFlag", "cbxNylonClass", "cbxNylonGloss",
        "fePaperWidth", "fePaperHeight", "seLabelRows", "seLabelCols", "feOffsetTop",
        "feOffsetLeft", "lbxSpindleNum", "lbCount", "pb", "cbxPrinters", "sbtPrinterSetup",
        "StatusBar1"})
    EXPECT_NE(W->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(MainWindowTest, PagesGroupsAndRanges) {
  EXPECT_EQ(W->pcLabelType->tabText(0), "包纱内标签");
  EXPECT_EQ(W->pcLabelType->tabText(1), "倒筒内标签");
  EXPECT_EQ(W->pcLabelType->currentIndex(), 0);
  EXPECT_EQ(W->rgbDirs->title(), "捻向");
  EXPECT_EQ(W->rgbDirs->Items(), QStringList({"上S下Z", "单S", "单Z", "双包(无捻)"}));
  EXPECT_EQ(W->rgbDirs->ItemIndex(), -1);
  EXPECT_EQ(W->rgbQualityFlag->title(), "质量等级标识");
  EXPECT_EQ(W->rgbQualityFlag->Items(), QStringList({"无", "优等品①", "一等品②", "一等品A③"}));
  EXPECT_EQ(W->rgbQualityFlag->ItemIndex(), 1);
  EXPECT_EQ(W->gbxRewindSrc->title(), "包纱来源");
  EXPECT_FALSE(W->cbxRewindSrcWorkroom->isVisible());
  EXPECT_EQ(W->cbxRewindSrcWorkroom->count(), 8);
  EXPECT_EQ(W->cbxRewindSrcWorkroom->currentIndex(), -1);
  EXPECT_FALSE(W->cbxNylonClass->isEditable());
  EXPECT_TRUE(W->cbxNylonGloss->isEditable());
  EXPECT_EQ(W->seStartJ->minimum(), 1);
  EXPECT_EQ(W->seEndJ->maximum(), 19);
  EXPECT_EQ(W->seStartJ->value(), 1);
  EXPECT_EQ(W->seEndJ->value(), 1);
  EXPECT_EQ(W->seLabelRows->maximum(), 9);
  EXPECT_EQ(W->fePaperWidth->maximum(), 999.9);
  EXPECT_EQ(W->fePaperWidth->decimals(), 1);
  EXPECT_EQ(W->feOffsetTop->minimum(), -99.9);
  EXPECT_EQ(W->dtp->date(), QDate::currentDate());
  EXPECT_EQ(W->lbxSpindleNum->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(W->lbCount->text(), "共0个，选中0个");
  EXPECT_EQ(QApplication::focusWidget(), W->leBFMachineNum);
}

TEST_F(MainWindowTest, FirstStartShowsTheDefaultSheet) {
  EXPECT_EQ(W->fePaperWidth->value(), 100);
  EXPECT_EQ(W->fePaperHeight->value(), 25);
  EXPECT_EQ(W->seLabelRows->value(), 2);
  EXPECT_EQ(W->seLabelCols->value(), 4);
  EXPECT_EQ(W->feOffsetTop->value(), 0);
  EXPECT_EQ(W->feOffsetLeft->value(), 0);
  EXPECT_EQ(W->cbxPrinters->currentIndex(), -1);
}

TEST_F(MainWindowTest, BatchAndSpecTurnToCapitals) {
  W->leCyNo->setFocus();
  QTest::keyClicks(W->leCyNo, "k12j");
  EXPECT_EQ(W->leCyNo->text(), "K12J");
  W->leCySpec->setFocus();
  QTest::keyClicks(W->leCySpec, "20d/70d");
  EXPECT_EQ(W->leCySpec->text(), "20D/70D");
}

TEST_F(MainWindowTest, ListAndPreviewGrowWithTheWindow) {
  const QRect list = W->lbxSpindleNum->geometry(), preview = W->pb->geometry();
  const QPoint print = W->sbtPrint->mapTo(W, QPoint(0, 0));
  W->resize(1180, 800);
  QApplication::processEvents();
  EXPECT_EQ(W->lbxSpindleNum->height() - list.height(), 150);
  EXPECT_EQ(W->pb->width() - preview.width(), 200);
  EXPECT_EQ(W->pb->height() - preview.height(), 150);
  const QPoint moved = W->sbtPrint->mapTo(W, QPoint(0, 0));
  EXPECT_EQ(moved - print, QPoint(200, 150)) << "the bottom row keeps its distance to the edges";
}

namespace {
class StoredSettingsTest : public MainWindowTest {
 protected:
  QStringList InitialConfig() const override {
    return {"纸张宽度=62.5", "纸张高度=abc", "每页标签行数=3", "每页标签列数=",
            "打印起点.上=-1.5", "打印起点.左=2", "打印机=no such printer"};
  }
};
}  // namespace

TEST_F(StoredSettingsTest, StoredValuesOrTheirDefaults) {
  EXPECT_EQ(W->fePaperWidth->value(), 62.5);
  EXPECT_EQ(W->fePaperHeight->value(), 25);
  EXPECT_EQ(W->seLabelRows->value(), 3);
  EXPECT_EQ(W->seLabelCols->value(), 4);
  EXPECT_EQ(W->feOffsetTop->value(), -1.5);
  EXPECT_EQ(W->feOffsetLeft->value(), 2);
  EXPECT_EQ(W->cbxPrinters->currentIndex(), -1) << "a printer that is not installed is not chosen";
  EXPECT_FALSE(AppConfig->Modified()) << "showing the window writes nothing";
}

namespace {
// A paper of 0 (or below, which the box shows as 0) left in the file by an
// earlier build or by hand is shown as it is, and refused by name, rather
// than quietly replaced by the default the operator never chose.
class ZeroPaperStoredTest : public MainWindowTest {
 protected:
  QStringList InitialConfig() const override { return {"纸张宽度=0", "纸张高度=-3"}; }
};
}  // namespace

TEST_F(ZeroPaperStoredTest, ShowsTheStoredZeroAndRefusesIt) {
  EXPECT_EQ(W->fePaperWidth->value(), 0);
  EXPECT_EQ(W->fePaperHeight->value(), 0);
  D->FillCovered("12", W->rbSpindles256, true, false, true, false, 1, 1);
  W->pb->repaint();
  EXPECT_EQ(W->PreviewShown().Message,
            QStringLiteral("纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度"));
  D->Ui.Clear();
  D->Click(W->sbtRefreshPreview);
  EXPECT_EQ(D->Ui.Errors,
            QStringList{QStringLiteral("纸张宽度是0，无法打印：请在“纸张大小(毫米)”中填写宽度")});
  EXPECT_TRUE(W->fePaperWidth->hasFocus());
  EXPECT_FALSE(AppConfig->Modified());
}

// The main window on the screen it starts on: 980 x 650 of client area,
// centred, where there is room; on a screen at 125 or 150 % with less room,
// what the screen's free area offers (never less than the minimum), with
// the caption on the screen.
TEST(WindowPlacement, FitsTheScreensFreeArea) {
  const QSize wanted(980, 650), minimum(940, 508);
  const QMargins frame(8, 31, 8, 8);  // border and caption of Windows 10
  const struct {
    const char* Name;
    QRect Available;
    QRect Client;
  } cases[] = {
      // 1920 x 1080 at 100 %, task bar below.
      {"room_to_spare", QRect(0, 0, 1920, 1040), QRect(477, 225, 980, 650)},
      // 1920 x 1080 at 150 %: 1280 x 720, task bar 27 high.
      {"full_hd_at_150", QRect(0, 0, 1280, 693), QRect(157, 35, 980, 650)},
      // 1366 x 768 at 125 %: 1093 x 614, task bar 32 high.
      {"laptop_at_125", QRect(0, 0, 1093, 582), QRect(64, 31, 980, 543)},
      // 1280 x 900 at 150 %: narrower than the window can be.
      {"narrower_than_the_minimum", QRect(0, 0, 853, 560), QRect(8, 31, 940, 521)},
      // A second screen to the right, its task bar on top.
      {"second_screen_task_bar_on_top", QRect(1920, 40, 1280, 984), QRect(2077, 237, 980, 650)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PlaceWindow(c.Available, wanted, minimum, frame), c.Client);
  }
}

// The prompt shows no empty red block: with nothing to say it is hidden.
TEST_F(MainWindowTest, PromptWithoutTextIsHidden) {
  EXPECT_TRUE(W->lbTechCardPrompt->isVisible()) << "数据库尚未连接 at start";
  TypeAndEnter(W->leBFMachineNum, "12");
  EXPECT_TRUE(W->lbTechCardPrompt->isVisible());
  TypeAndEnter(W->leBFMachineNum, "");
  EXPECT_EQ(W->lbTechCardPrompt->text(), "");
  EXPECT_FALSE(W->lbTechCardPrompt->isVisible());
  TypeAndEnter(W->leBFMachineNum, "13");
  EXPECT_TRUE(W->lbTechCardPrompt->isVisible());
}

// Qt's own texts in the program's boxes and dialogs are Chinese: the
// program's start loads Qt's translations, whatever the system's language.
TEST(QtTexts, MessageBoxButtonsAndTheFileDialogAreChinese) {
  TTestUi ui;
  TProgram program;
  QMessageBox box(QMessageBox::Critical, "青禾", "x",
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), "确定");
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), "取消");
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().left(1), "是");
  EXPECT_EQ(box.button(QMessageBox::No)->text().left(1), "否");

  QFileDialog dialog(nullptr, "导出PDF");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  QStringList texts;
  for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
  for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
    if (!b->text().isEmpty()) texts << b->text();
  const QString all = texts.join('|');
  for (const char* english : {"Look in", "File name", "Save", "Cancel", "Files of type"})
    EXPECT_FALSE(all.contains(english)) << all.toStdString();
  EXPECT_TRUE(all.contains("保存")) << all.toStdString();
  EXPECT_TRUE(all.contains("取消")) << all.toStdString();

  // The save dialog's file list: dates and sizes written the Chinese way too,
  // whatever the environment's locale (the tests run without LANG). Windows
  // shows its own dialog, in its own language.
  if (QSysInfo::productType() != QLatin1String("windows")) {
    const QString folder = TestTempDir() + "/save-dialog";
    QDir().mkpath(folder);
    QFile file(folder + "/BF12_20240301.pdf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
    file.close();
    const QDateTime modified(QDate(2024, 3, 1), QTime(8, 5));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QFileDialog save(nullptr, "导出PDF", folder, "PDF 文件 (*.pdf)");
    save.setAcceptMode(QFileDialog::AcceptSave);
    PrepareSaveDialog(save);
    auto* files = qobject_cast<QFileSystemModel*>(save.proxyModel()
                                                      ? save.proxyModel()->sourceModel()
                                                      : nullptr);
    ASSERT_NE(files, nullptr) << "Qt's own dialog, with its file list";
    const QModelIndex source = files->index(file.fileName(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return files->lastModified(source).isValid(); }, 5000));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(save.proxyModel()->mapFromSource(source).data().toString(),
              chinese.toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(save.proxyModel()->mapFromSource(source.siblingAtColumn(1)).data().toString(),
              chinese.formattedDataSize(3000));
  }

  // The printer set-up dialog ("Print", "Options >>" in English).
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  QPrintDialog print(&printer);
  QStringList printTexts;
  for (QAbstractButton* b : print.findChildren<QAbstractButton*>())
    if (!b->text().isEmpty()) printTexts << b->text();
  const QString printAll = printTexts.join('|');
  for (const char* english : {"Options", "Print", "Cancel", "Properties"})
    EXPECT_FALSE(printAll.contains(english)) << printAll.toStdString();
  EXPECT_TRUE(printAll.contains("取消")) << printAll.toStdString();
}
