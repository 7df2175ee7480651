// The files of a published build: hexadecimal parts, the archive of one
// entry and its limits, and the signature that travels with the executable;
// a new build's trial and what its restart script hands over.
// libzip takes file names as UTF-8 on every system, as the program passes them.
#include "services/errors.h"
#include "update/build_signature.h"
#include "update/platform/restart_script.h"
#include "update/update_package.h"
#include "update/update_trial.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <zip.h>

#include <gtest/gtest.h>

namespace {
QByteArray Pattern(int n) {
  QByteArray b(n, Qt::Uninitialized);
  for (int i = 0; i < n; ++i) b[i] = char((i * 131 + 7) & 0xff);
  return b;
}
}  // namespace

TEST(BytesToHex, UpperCaseHighHalfFirst) {
  const char bytes[] = {'\x01', '\xFF', '\x00', '\xA5'};
  EXPECT_EQ(BytesToHex(bytes, 2), "01FF");
  EXPECT_EQ(BytesToHex(bytes, 4), "01FF00A5");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
}

TEST(UpdatePackage, SiblingPaths) {
  EXPECT_EQ(SiblingPath("/opt/q/qinghe", ".zip"), "/opt/q/qinghe.zip");
  EXPECT_EQ(SiblingPath("/opt/q/qinghe", ".newer.zip"), "/opt/q/qinghe.newer.zip");
  EXPECT_EQ(SiblingPath("C:/a.b/青禾.exe", ".zip"), "C:/a.b/青禾.zip");
}

TEST(UpdatePackage, ZipAndUnzipRoundTripUnderAnAwkwardPath) {
  const QString dir = FreshTestDir("update/我的 程序 's $HOME");
  const QString exe = dir + "/qinghe";
  const QByteArray content = Pattern(300000);
  WriteFileBytes(exe, content);
  const QString archive = ZipExecutable(exe);
  EXPECT_EQ(archive, dir + "/qinghe.zip");
  int err = 0;
  zip_t* z = zip_open(archive.toUtf8().constData(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zip_get_num_entries(z, 0), 1);
  EXPECT_STREQ(zip_get_name(z, 0, 0), "qinghe");
  zip_discard(z);
  const QString target = dir + "/qinghe.newer";
  EXPECT_TRUE(UnzipFirstEntry(archive, target));
  EXPECT_EQ(ReadFileBytes(target), content);
}

namespace {
zip_uint16_t CompressionOf(const QString& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.toUtf8().constData(), ZIP_RDONLY, &err);
  if (!z) return 0xffff;
  zip_stat_t st;
  zip_stat_init(&st);
  zip_stat_index(z, 0, 0, &st);
  zip_discard(z);
  return st.comp_method;
}
}  // namespace

TEST(UpdatePackage, DeflatesWhatShrinksAndStoresWhatDoesNot) {
  struct TCase {
    const char* Name;
    QByteArray Content;
    zip_uint16_t Method;
  };
  QByteArray random(2 << 20, Qt::Uninitialized);
  QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  const TCase cases[] = {
      {"repetitive", Pattern(2 << 20), ZIP_CM_DEFLATE},
      {"random", random, ZIP_CM_STORE},
      {"random_after_a_compressible_start", Pattern(1 << 20) + random, ZIP_CM_DEFLATE},
      {"tiny", QByteArray("tiny"), ZIP_CM_DEFLATE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dir = FreshTestDir(QString("update/method-") + c.Name);
    WriteFileBytes(dir + "/qinghe", c.Content);
    const QString archive = ZipExecutable(dir + "/qinghe");
    // libzip itself stores an entry too small to gain from deflate.
    if (c.Content.size() > 4096) {
      EXPECT_EQ(CompressionOf(archive), c.Method);
    }
    ASSERT_TRUE(UnzipFirstEntry(archive, dir + "/out"));
    EXPECT_EQ(ReadFileBytes(dir + "/out"), c.Content);
  }
}

TEST(UpdatePackage, EntryNameIsNeverUsedAsAPath) {
  const QString dir = FreshTestDir("update/traversal");
  const QString archive = dir + "/evil.zip";
  int err = 0;
  zip_t* z = zip_open(archive.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  static const char payload[] = "payload";
  zip_source_t* s = zip_source_buffer(z, payload, 7, 0);
  ASSERT_GE(zip_file_add(z, "../../escaped", s, 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/target"));
  EXPECT_EQ(ReadFileBytes(dir + "/target"), "payload");
  EXPECT_FALSE(QFileInfo::exists(TestTempDir() + "/escaped"));
}

TEST(UpdatePackage, ArchiveWithoutEntryWritesNothing) {
  const QString dir = FreshTestDir("update/empty");
  // The end-of-central-directory record alone is a valid, empty archive.
  WriteFileBytes(dir + "/empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  EXPECT_FALSE(UnzipFirstEntry(dir + "/empty.zip", dir + "/target"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/target"));
}

TEST(UpdatePackage, BrokenArchiveIsAnError) {
  const QString dir = FreshTestDir("update/broken");
  WriteFileBytes(dir + "/broken.zip", "not a zip at all");
  EXPECT_THROW(UnzipFirstEntry(dir + "/broken.zip", dir + "/target"), std::exception);
}

namespace {
// An archive whose one entry is `size` zero bytes, packed from a sparse file
// so that neither the source nor the archive takes room on the disk.
QString ZerosArchive(const QString& dir, qint64 size) {
  const QString source = dir + "/zeros";
  {
    QFile f(source);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(size));
  }
  const QString archive = dir + "/zeros.zip";
  int err = 0;
  zip_t* z = zip_open(archive.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  zip_source_t* s = zip_source_file(z, source.toUtf8().constData(), 0, -1);
  const zip_int64_t index = zip_file_add(z, "qinghe", s, 0);
  EXPECT_GE(index, 0);
  zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  EXPECT_EQ(zip_close(z), 0);
  QFile::remove(source);
  return archive;
}

// Rewrites the uncompressed size the archive declares for its one entry, in
// its local header and in the central directory; the data stay as they are.
void DeclareUncompressedSize(const QString& archive, quint32 size) {
  QByteArray b = ReadFileBytes(archive);
  auto put = [&](qsizetype at) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((size >> (8 * i)) & 0xff);
  };
  ASSERT_TRUE(b.startsWith("PK\x03\x04"));
  put(22);  // local header: uncompressed size
  const qsizetype central = b.lastIndexOf(QByteArray("PK\x01\x02", 4));
  ASSERT_GT(central, 0);
  put(central + 24);  // central directory: uncompressed size
  WriteFileBytes(archive, b);
}
}  // namespace

// A build is tens of MB; an entry said to hold more is refused before a
// byte is written.
TEST(UpdatePackage, EntryLargerThanABuildIsRefusedBeforeUnpacking) {
  const QString dir = FreshTestDir("update/oversized");
  const QString archive = ZerosArchive(dir, 300 << 20);
  EXPECT_LT(QFileInfo(archive).size(), 2 << 20);
  EXPECT_THROW(UnzipFirstEntry(archive, dir + "/qinghe.newer"), EQingheError);
  EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer")) << "nothing left behind";
}

// An entry whose header understates its size is counted while it unpacks
// and stopped at the limit.
TEST(UpdatePackage, UnpackingStopsAtTheLimitWhateverTheHeaderSays) {
  const QString dir = FreshTestDir("update/understated");
  const QString archive = ZerosArchive(dir, 3 << 20);
  const struct {
    const char* Name;
    quint32 Declared;
  } cases[] = {{"declared_size_honest", 3 << 20}, {"declared_size_understated", 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DeclareUncompressedSize(archive, c.Declared);
    try {
      UnzipFirstEntry(archive, dir + "/qinghe.newer", 1 << 20);
      ADD_FAILURE() << "unpacked beyond the limit";
    } catch (const EQingheError& e) {
      EXPECT_TRUE(e.Message().contains("超过 1 MB")) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer"));
  }
  DeclareUncompressedSize(archive, 3 << 20);
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/qinghe.newer", 3 << 20)) << "a build at the limit";
  EXPECT_EQ(QFileInfo(dir + "/qinghe.newer").size(), 3 << 20);
}

class BuildSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBuildSignature::NewKeyPair(FSecret, FPublic);
    FDir = FreshTestDir("update/sign");
    FExe = FDir + "/qinghe";
    WriteFileBytes(FExe, Pattern(200000));
    TBuildSignature::Sign(FExe, FSecret, "LINUX64", "2020-02-06 12:03:04");
  }
  QByteArray FSecret, FPublic;
  QString FDir, FExe;
};

TEST_F(BuildSignatureTest, SignedBuildVerifiesOnlyForItsKeyVersionAndPlatform) {
  EXPECT_TRUE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:05"));
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "WIN32", "2020-02-06 12:03:04"));
  QByteArray otherSecret, otherPublic;
  TBuildSignature::NewKeyPair(otherSecret, otherPublic);
  EXPECT_FALSE(TBuildSignature::Verify(FExe, otherPublic, "LINUX64", "2020-02-06 12:03:04"));
  EXPECT_FALSE(TBuildSignature::Verify(FExe, QByteArray(), "LINUX64", "2020-02-06 12:03:04"));
}

TEST_F(BuildSignatureTest, OneChangedByteOrAMissingTrailerFails) {
  QByteArray bytes = ReadFileBytes(FExe);
  ASSERT_EQ(bytes.size(), 200000 + 64 + 16);
  QByteArray tampered = bytes;
  tampered[1234] = char(tampered[1234] ^ 1);
  WriteFileBytes(FExe, tampered);
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
  WriteFileBytes(FExe, bytes.left(200000));
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
  WriteFileBytes(FExe, QByteArray());
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
}

TEST_F(BuildSignatureTest, SigningAgainReplacesTheTrailer) {
  TBuildSignature::Sign(FExe, FSecret, "LINUX64", "2020-02-07 00:00:00");
  EXPECT_EQ(QFileInfo(FExe).size(), 200000 + 64 + 16);
  EXPECT_TRUE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-07 00:00:00"));
  EXPECT_THROW(TBuildSignature::Sign(FExe, QByteArray(5, 'x'), "LINUX64", "v"), std::exception);
}


// A release's SHA256SUMS is signed by the same key, apart from the file: the
// signature holds for that file's bytes and key only, and a build's
// signature is no file signature (nor the other way round).
TEST_F(BuildSignatureTest, FileSignatureKeptApart) {
  const QString sums = FDir + "/SHA256SUMS";
  WriteFileBytes(sums, "0123abcd  qinghe_20240501.080000_amd64.deb\n");
  const QByteArray signature = TBuildSignature::SignFile(sums, FSecret);
  ASSERT_EQ(signature.size(), 64);
  EXPECT_EQ(ReadFileBytes(sums), "0123abcd  qinghe_20240501.080000_amd64.deb\n") << "left as it was";
  EXPECT_TRUE(TBuildSignature::VerifyFile(sums, signature, FPublic));
  QByteArray otherSecret, otherPublic;
  TBuildSignature::NewKeyPair(otherSecret, otherPublic);
  EXPECT_FALSE(TBuildSignature::VerifyFile(sums, signature, otherPublic));
  WriteFileBytes(sums, "0123abce  qinghe_20240501.080000_amd64.deb\n");
  EXPECT_FALSE(TBuildSignature::VerifyFile(sums, signature, FPublic));
  // The signed build's trailer is no signature of its other bytes as a file.
  const QByteArray build = ReadFileBytes(FExe);
  WriteFileBytes(FDir + "/bytes", build.left(200000));
  EXPECT_FALSE(TBuildSignature::VerifyFile(FDir + "/bytes", build.mid(200000, 64), FPublic));
  EXPECT_THROW(TBuildSignature::SignFile(FDir + "/missing", FSecret), std::exception);
}

// A new build on trial takes the installed program's place (or, put in
// place by an earlier build's script, removes the previous program's file)
// once its window has been shown for a while, or when it ends in order after
// that; before its window shows, its end leaves everything to the script.
TEST(UpdateTrial, PassesOnceTheWindowHasShownForAWhile) {
  const QString dir = FreshTestDir("update/trial");
  const struct {
    const char* Name;
    bool Shown, EndedInOrder;
    bool Passed;
  } cases[] = {
      {"ends_before_its_window_shows", false, true, false},
      {"window_shown_then_closed", true, true, true},
      {"window_shown_for_a_while", true, false, true},
  };
  for (const bool fromDownload : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (fromDownload ? " from its download" : " in place"));
      TRestartReport report;
      const QString install = dir + "/qinghe-" + c.Name;
      WriteFileBytes(install, "the installed program");
      QString left;  // what the trial leaves until it passes
      if (fromDownload) {
        report.Trial = left = dir + "/qinghe-" + c.Name + ".newer-77";
        report.Install = install;
        WriteFileBytes(report.Trial, "the new build");
      } else {
        report.Previous = left = dir + "/qinghe.previous-" + c.Name;
        WriteFileBytes(report.Previous, "the previous program");
      }
      TUpdateTrial trial(report, 300);
      EXPECT_TRUE(trial.Running());
      if (c.Shown) trial.WindowShown();
      if (c.EndedInOrder) trial.EndedInOrder();
      else EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(left); }, 10000));
      EXPECT_EQ(QFileInfo::exists(left), !c.Passed);
      EXPECT_EQ(trial.Running(), !c.Passed);
      if (fromDownload) {
        EXPECT_EQ(ReadFileBytes(install), c.Passed ? "the new build" : "the installed program");
      }
    }
  }
  // Not on trial: nothing to pass.
  TUpdateTrial none{TRestartReport()};
  EXPECT_FALSE(none.Running());
  none.WindowShown();
  none.EndedInOrder();
}

// A build that passed but cannot take the installed program's place (on
// Windows, another copy runs it) still ends its trial, so that its script
// does not end it: its file becomes a download of this copy, which a later
// start removes, and the next update tries again.
TEST(UpdateTrial, ABuildThatCannotTakeItsPlaceStaysADownloadOfItsCopy) {
  const QString dir = FreshTestDir("update/trial-held");
  TRestartReport report;
  report.Trial = dir + "/qinghe.newer-77";
  report.Install = dir + "/qinghe";
  WriteFileBytes(report.Trial, "the new build");
  QDir().mkpath(report.Install + "/held");  // nothing can be renamed over it
  TUpdateTrial trial(report, 300);
  trial.WindowShown();
  trial.EndedInOrder();
  EXPECT_FALSE(QFileInfo::exists(report.Trial)) << "the script sees the trial end";
  const QString mine = dir + QString("/qinghe.newer-%1").arg(QCoreApplication::applicationPid());
  EXPECT_EQ(ReadFileBytes(mine), "the new build");
  EXPECT_TRUE(QFileInfo(report.Install).isDir());
}

// What the restart script hands over through the environment is taken once:
// no program the run starts inherits it.
TEST(UpdateTrial, TheScriptsReportIsTakenFromTheEnvironment) {
  TBuildId build;
  build.Version = QStringLiteral("2024-05-01 08:00:00");
  build.Digest = QByteArray(32, '\x5a');
  build.Size = 123456;
  qputenv(RestartPreviousVariable, "/opt/q/qinghe.previous-42");
  qputenv(RestartTrialVariable, "/opt/q/qinghe.newer-42");
  qputenv(RestartInstallVariable, "/opt/q/qinghe");
  qputenv(RestartFailedVariable, build.Text().toLatin1());
  const TRestartReport report = TakeRestartReport();
  EXPECT_EQ(report.Previous, "/opt/q/qinghe.previous-42");
  EXPECT_EQ(report.Trial, "/opt/q/qinghe.newer-42");
  EXPECT_EQ(report.Install, "/opt/q/qinghe");
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartTrialVariable));
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartInstallVariable));
  ASSERT_TRUE(report.Failed);
  EXPECT_EQ(report.Failed->Version, build.Version);
  EXPECT_EQ(report.Failed->Digest, build.Digest);
  EXPECT_EQ(report.Failed->Size, build.Size);
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartPreviousVariable));
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartFailedVariable));
  EXPECT_EQ(FailedToStartText(build), "新版本 2024-05-01 08:00:00 无法启动，已恢复上一版本");
  // Letters, digits and '-' only: nothing a script could read as syntax.
  EXPECT_TRUE(build.Text().contains(QRegularExpression("^[0-9a-f-]+$"))) << build.Text().toStdString();
  for (const char* bad : {"", "zz-1-32", "00-x-32", "00-1-", "00-1-32-4"})
    EXPECT_FALSE(TBuildId::FromText(QLatin1String(bad))) << bad;
  EXPECT_FALSE(TakeRestartReport().Failed);
}
