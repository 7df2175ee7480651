#include "services/app_cfg.h"
#include "tests/support/test_disk.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {
class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = TestTempDir() + "/cfg-" +
           QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(FDir).removeRecursively();
    QDir().mkpath(FDir);
    FFile = FDir + "/青禾.cfg";
  }
  void WriteFile(const QByteArray& bytes) {
    QFile f(FFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray ReadFile() {
    QFile f(FFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString FDir, FFile;
};

QByteArray U(const char* s) { return QByteArray(s); }
}  // namespace

TEST_F(AppConfigTest, FirstMatchWinsAndWriteReplacesItInPlace) {
  WriteFile(U("纸张宽度=80\r\n纸张宽度=90\r\n"));
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadValue("纸张宽度"), "80");
  cfg.WriteValue("纸张宽度", "70");
  EXPECT_EQ(cfg.Lines(), QStringList({"纸张宽度=70", "纸张宽度=90"}));
  cfg.Save();
  EXPECT_EQ(ReadFile(), U("纸张宽度=70\r\n纸张宽度=90\r\n"));
}

TEST_F(AppConfigTest, NamesIgnoreCaseButNothingIsTrimmed) {
  WriteFile(U("Printer=A\r\n name=B\r\n"));
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadValue("PRINTER"), "A");
  EXPECT_EQ(cfg.ReadValue("name"), "");
  EXPECT_EQ(cfg.ReadValue(" name"), "B");
}

TEST_F(AppConfigTest, ValueKeepsFurtherEqualsSigns) {
  TAppConfig cfg(FFile);
  cfg.WriteValue("打印机", "HP=LaserJet=1");
  cfg.Save();
  TAppConfig again(FFile);
  EXPECT_EQ(again.ReadValue("打印机"), "HP=LaserJet=1");
}

TEST_F(AppConfigTest, EmptyOrBadNumbersGiveTheDefault) {
  WriteFile(U("纸张宽度=\r\n纸张高度=abc\r\n每页标签行数=2.5\r\n打印起点.上=nan\r\n打印起点.左=-1.5\r\n"));
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadReal("纸张宽度", 100), 100);
  EXPECT_EQ(cfg.ReadReal("纸张高度", 25), 25);
  EXPECT_EQ(cfg.ReadInteger("每页标签行数", 2), 2);
  EXPECT_EQ(cfg.ReadReal("打印起点.上", 0), 0);
  EXPECT_EQ(cfg.ReadReal("打印起点.左", 0), -1.5);
}

// Each line keeps the line end it was read with, also when the program
// replaces its value (a file kept with LF stays LF); a line the program adds
// ends in CR LF, and a last line without a line end gets one only when a line
// follows it.
TEST_F(AppConfigTest, LineBreaksOfEveryKindAreReadAndEachLineKeepsItsOwn) {
  const struct {
    const char* Name;
    QByteArray Before;
    QStringList Lines;
    std::vector<std::pair<const char*, const char*>> Writes;
    QByteArray After;
  } cases[] = {
      {"mixed_unchanged_value", U("a=1\nb=2\rc=3\r\n\r\nd=4"), {"a=1", "b=2", "c=3", "", "d=4"},
       {{"a", "1"}}, U("a=1\nb=2\rc=3\r\n\r\nd=4")},
      {"mixed_replaced_and_added", U("a=1\nb=2\rc=3\r\n\r\nd=4"),
       {"a=1", "b=2", "c=3", "", "d=4"}, {{"b", "5"}, {"e", "6"}},
       U("a=1\nb=5\rc=3\r\n\r\nd=4\r\ne=6\r\n")},
      {"hand_written_with_lf", U("纸张宽度=80\n# 手写\n打印机=HP\n"), {"纸张宽度=80", "# 手写", "打印机=HP"},
       {{"纸张宽度", "70"}, {"打印机", "PDF"}}, U("纸张宽度=70\n# 手写\n打印机=PDF\n")},
      {"lf_file_with_a_new_key", U("纸张宽度=80\n"), {"纸张宽度=80"}, {{"纸张高度", "30"}},
       U("纸张宽度=80\n纸张高度=30\r\n")},
      {"new_file", U(""), {}, {{"纸张宽度", "62.5"}}, U("纸张宽度=62.5\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(c.Before);
    TAppConfig cfg(FFile);
    EXPECT_EQ(cfg.Lines(), c.Lines);
    for (const auto& [name, value] : c.Writes) cfg.WriteValue(name, value);
    cfg.Save();
    EXPECT_EQ(ReadFile(), c.After);
  }
}

TEST_F(AppConfigTest, UnknownLinesAndLinesWithoutNameSurvive) {
  WriteFile(U("# hand-written note\r\nfoo=bar\r\n=orphan\r\n"));
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadValue(""), "orphan");  // an empty name is still a name
  EXPECT_EQ(cfg.ReadValue("# hand-written note"), "");
  cfg.WriteValue("纸张宽度", "62.5");
  cfg.Save();
  EXPECT_EQ(ReadFile(), U("# hand-written note\r\nfoo=bar\r\n=orphan\r\n纸张宽度=62.5\r\n"));
}

TEST_F(AppConfigTest, ByteOrderMarkBecomesPartOfTheFirstName) {
  WriteFile(U("\xEF\xBB\xBF纸张宽度=80\r\n"));
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadValue("纸张宽度"), "");
  EXPECT_EQ(cfg.ReadReal("纸张宽度", 100), 100);
}

TEST_F(AppConfigTest, GarbageAndVeryLongLinesDoNotHurt) {
  QByteArray junk("\xff\xfe\x00\x01garbage\x80\x81\r\n", 16);
  junk += QByteArray(200000, 'x') + "\r\n纸张宽度=33\r\n";
  WriteFile(junk);
  TAppConfig cfg(FFile);
  EXPECT_EQ(cfg.ReadValue("纸张宽度"), "33");
  EXPECT_EQ(cfg.Lines().size(), 3);
}

TEST_F(AppConfigTest, UnreadableFileGivesAnEmptyStore) {
  QDir().mkpath(FFile);  // a folder where the file should be: opening it fails, even for root
  TAppConfig cfg(FFile);
  EXPECT_TRUE(cfg.Lines().isEmpty());
  EXPECT_FALSE(cfg.Modified());
}

TEST_F(AppConfigTest, ModifiedFollowsWritesAndSaves) {
  TAppConfig cfg(FFile);
  EXPECT_FALSE(cfg.Modified());
  cfg.WriteValue("x", "1");
  EXPECT_TRUE(cfg.Modified());
  cfg.Save();
  EXPECT_FALSE(cfg.Modified());
  cfg.WriteValue("x", "1");  // the same value still counts as a change
  EXPECT_TRUE(cfg.Modified());
}

TEST_F(AppConfigTest, DestroyWritesOnlyWhenModified) {
  {
    TAppConfig cfg(FFile);
    EXPECT_EQ(cfg.ReadValue("x"), "");
  }
  EXPECT_FALSE(QFileInfo::exists(FFile)) << "a run without a print must not touch the file";
  {
    TAppConfig cfg(FFile);
    cfg.WriteValue("x", "1");
  }
  EXPECT_EQ(ReadFile(), U("x=1\r\n"));
}

TEST_F(AppConfigTest, SaveFailureIsSilentAndKeepsModified) {
  // The folder cannot exist: one of its parents is a plain file.
  QFile blocker(FDir + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TAppConfig cfg(FDir + "/blocker/sub/青禾.cfg");
  cfg.WriteValue("x", "1");
  cfg.Save();
  EXPECT_TRUE(cfg.Modified());
}

// A disk that fills up during the save: the settings of earlier runs stay as
// they were, byte for byte, and the store still counts as modified.
TEST_F(AppConfigTest, FullDiskKeepsThePreviousFileByteForByte) {
  if (!TFileSizeLimit::Available()) GTEST_SKIP() << "no way to fill the disk here";
  const QByteArray before = U("纸张宽度=80\r\n纸张高度=30\r\n每页标签行数=3\r\n打印机=HP\r\n");
  struct {
    const char* Name;
    qint64 Room;  // bytes that still fit into the new file
  } cases[] = {{"nothing_fits", 0}, {"the_first_line_fits", 19}, {"all_but_one_byte_fits", 71}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(before);
    TAppConfig cfg(FFile);
    cfg.WriteValue("纸张宽度", "70.5");
    {
      TFileSizeLimit full(c.Room);
      cfg.Save();
    }
    EXPECT_EQ(ReadFile(), before);
    EXPECT_TRUE(cfg.Modified());
    EXPECT_EQ(QDir(FDir).entryList(QDir::Files), QStringList{"青禾.cfg"})
        << "no temporary file left";
    cfg.Save();  // room again: the next save writes the change
    EXPECT_FALSE(cfg.Modified());
    EXPECT_EQ(ReadFile(), U("纸张宽度=70.5\r\n纸张高度=30\r\n每页标签行数=3\r\n打印机=HP\r\n"));
  }
}

// Lines the program did not write go back exactly as they were read, line
// ends included, also when they are not valid UTF-8.
TEST_F(AppConfigTest, LinesNotWrittenByTheProgramGoBackByteForByte) {
  const QByteArray junk("\xff\xfe\x00\x01garbage\x80", 10);
  const QByteArray latin1Printer("\xb4\xf2\xd3\xa1\xbb\xfa=1", 8);  // GBK "打印机" by hand
  WriteFile(junk + "\n" + latin1Printer + "\r\n纸张宽度=80\r\n名字=\xe9\x80 cut\rtail\xc0\xaf");
  TAppConfig cfg(FFile);
  cfg.WriteValue("纸张宽度", "70");
  cfg.Save();
  EXPECT_EQ(ReadFile(), junk + "\n" + latin1Printer + "\r\n纸张宽度=70\r\n名字=\xe9\x80 cut\r" +
                            "tail\xc0\xaf");
  // A line the program replaces is its own from then on; its line end stays.
  TAppConfig again(FFile);
  again.WriteValue("名字", "新");
  again.Save();
  EXPECT_TRUE(ReadFile().endsWith(U("名字=新\rtail\xc0\xaf")));
}

TEST(AppConfigFormat, RealsInShortestDecimalForm) {
  struct {
    double v;
    const char* text;
  } cases[] = {{100, "100"}, {12.5, "12.5"}, {25.5, "25.5"}, {0, "0"}, {-1.5, "-1.5"},
               {999.9, "999.9"}, {0.1, "0.1"}};
  for (auto& c : cases) EXPECT_EQ(TAppConfig::RealToText(c.v), c.text) << c.v;
}
