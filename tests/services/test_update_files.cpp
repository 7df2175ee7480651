/*
 * Tests how a program replaces its own executable: packing it into a zip and unpacking it, signing
 * and verifying the file, and the shell script that waits for the old process, moves the new file
 * over it and starts that. The helpers at the top supply an emptied folder below TestTempDir() and
 * whole-file reads and writes, on which the later helpers build. Two tests of the script's path
 * set variables of the whole process and unset them at their end.
 */
#include "services/build_signature.h"
#include "services/errors.h"
#include "services/platform/restart_script.h"
#include "services/update_package.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <zip.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {
// Clears what an earlier run left, so that a check that a file does not exist starts from nothing.
// Asking again for the same name empties the folder the first caller got.
QString Fresh(const QString& name) {
  QString dir = TestTempDir() + "/update/" + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

// Replaces the whole file and closes it before returning. When the open fails, ASSERT_TRUE leaves
// only this helper: the calling test goes on, with the failure recorded.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened reads the same as an empty one, so existence has to be checked
// separately.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Pattern(int n) {
  QByteArray b(n, Qt::Uninitialized);
  // 131 is odd, so the bytes take all 256 values and then repeat: 7, 138, 13 (269 & 0xff) and so
  // on. Long patterns therefore deflate well. i * 131 fits an int for n up to about 16 million.
  for (int i = 0; i < n; ++i) b[i] = char((i * 131 + 7) & 0xff);
  return b;
}
}  // namespace

// The zero byte in the middle shows that the length counts, not a terminator; the bytes above 0x7F
// are negative where char is signed and must still give two digits each.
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
  const QString dir = Fresh("我的 程序 's $HOME");
  const QString exe = dir + "/qinghe";
  const QByteArray content = Pattern(300000);
  WriteFile(exe, content);
  const QString archive = ZipExecutable(exe);
  EXPECT_EQ(archive, dir + "/qinghe.zip");
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(zip_get_num_entries(z, 0), 1);
  EXPECT_STREQ(zip_get_name(z, 0, 0), "qinghe");
  zip_discard(z);
  const QString target = dir + "/qinghe.newer";
  EXPECT_TRUE(UnzipFirstEntry(archive, target));
  EXPECT_EQ(ReadFile(target), content);
}

namespace {
zip_uint16_t CompressionOf(const QString& archive) {
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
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
    // Compared only for contents above 4096 bytes; the "tiny" row takes part in the round trip
    // alone.
    zip_uint16_t Method;
  };
  QByteArray random(2 << 20, Qt::Uninitialized);
  QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  // The third content repeats for 1 MB and is random for 2 MB: deflate gains nothing on the random
  // part but still shrinks the whole by about a third.
  const TCase cases[] = {
      {"repetitive", Pattern(2 << 20), ZIP_CM_DEFLATE},
      {"random", random, ZIP_CM_STORE},
      {"random_after_a_compressible_start", Pattern(1 << 20) + random, ZIP_CM_DEFLATE},
      {"tiny", QByteArray("tiny"), ZIP_CM_DEFLATE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString dir = Fresh(QString("method-") + c.Name);
    WriteFile(dir + "/qinghe", c.Content);
    const QString archive = ZipExecutable(dir + "/qinghe");
    // libzip itself stores an entry too small to gain from deflate.
    if (c.Content.size() > 4096) {
      EXPECT_EQ(CompressionOf(archive), c.Method);
    }
    ASSERT_TRUE(UnzipFirstEntry(archive, dir + "/out"));
    EXPECT_EQ(ReadFile(dir + "/out"), c.Content);
  }
}

// Joined to the archive's folder, ../../escaped would land in TestTempDir(), two levels up; the
// bytes must go to the given target instead.
TEST(UpdatePackage, EntryNameIsNeverUsedAsAPath) {
  const QString dir = Fresh("traversal");
  const QString archive = dir + "/evil.zip";
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  static const char payload[] = "payload";
  // The source only points at payload, 7 bytes without the final zero, and the last 0 tells libzip
  // not to free it. The bytes are read in zip_close, so payload has to live until then.
  zip_source_t* s = zip_source_buffer(z, payload, 7, 0);
  ASSERT_GE(zip_file_add(z, "../../escaped", s, 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/target"));
  EXPECT_EQ(ReadFile(dir + "/target"), "payload");
  EXPECT_FALSE(QFileInfo::exists(TestTempDir() + "/escaped"));
}

TEST(UpdatePackage, ArchiveWithoutEntryWritesNothing) {
  const QString dir = Fresh("empty");
  // The end-of-central-directory record alone is a valid, empty archive.
  WriteFile(dir + "/empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
  EXPECT_FALSE(UnzipFirstEntry(dir + "/empty.zip", dir + "/target"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/target"));
}

TEST(UpdatePackage, BrokenArchiveIsAnError) {
  const QString dir = Fresh("broken");
  WriteFile(dir + "/broken.zip", "not a zip at all");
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
  zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  // From offset 0 to the end of the file. libzip reads it in zip_close, so the source may be
  // removed only after that.
  zip_source_t* s = zip_source_file(z, QFile::encodeName(source).constData(), 0, -1);
  const zip_int64_t index = zip_file_add(z, "qinghe", s, 0);
  EXPECT_GE(index, 0);
  // Level 1 is the fastest and is enough here: zeros shrink more than a hundredfold even so.
  zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  EXPECT_EQ(zip_close(z), 0);
  QFile::remove(source);
  return archive;
}

// Rewrites the uncompressed size the archive declares for its one entry, in
// its local header and in the central directory; the data stay as they are.
void DeclareUncompressedSize(const QString& archive, quint32 size) {
  QByteArray b = ReadFile(archive);
  auto put = [&](qsizetype at) {
    // Least significant byte first, as zip stores numbers: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = char((size >> (8 * i)) & 0xff);
  };
  ASSERT_TRUE(b.startsWith("PK\x03\x04"));
  put(22);  // local header: uncompressed size
  // The central directory follows the data, so the search runs from the end and does not stop at
  // equal bytes within the compressed data. The archive is written back only once both headers
  // were found.
  const qsizetype central = b.lastIndexOf(QByteArray("PK\x01\x02", 4));
  ASSERT_GT(central, 0);
  put(central + 24);  // central directory: uncompressed size
  WriteFile(archive, b);
}
}  // namespace

// A build is tens of MB; an entry said to hold more is refused before a
// byte is written.
TEST(UpdatePackage, EntryLargerThanABuildIsRefusedBeforeUnpacking) {
  const QString dir = Fresh("oversized");
  const QString archive = ZerosArchive(dir, 300 << 20);
  EXPECT_LT(QFileInfo(archive).size(), 2 << 20);
  EXPECT_THROW(UnzipFirstEntry(archive, dir + "/qinghe.newer"), EQingheError);
  EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer")) << "nothing left behind";
}

// An entry whose header understates its size is counted while it unpacks
// and stopped at the limit.
TEST(UpdatePackage, UnpackingStopsAtTheLimitWhateverTheHeaderSays) {
  const QString dir = Fresh("understated");
  const QString archive = ZerosArchive(dir, 3 << 20);
  const struct {
    const char* Name;
    // 3145728 is over the limit of 1048576 passed below, so the header alone can decide; 1000 is
    // under it, so only counting the unpacked bytes can stop the entry.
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
  // The last pass left 1000 in the headers, so the true size goes back first. Size and limit are
  // equal now: the limit itself passes, only more is refused.
  DeclareUncompressedSize(archive, 3 << 20);
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/qinghe.newer", 3 << 20)) << "a build at the limit";
  EXPECT_EQ(QFileInfo(dir + "/qinghe.newer").size(), 3 << 20);
}

TEST(UpdatePackage, UnpackReplacesALinkInsteadOfWritingThroughIt) {
  const QString dir = Fresh("newer-link");
  WriteFile(dir + "/victim", "precious");
  WriteFile(dir + "/qinghe", "new build");
  const QString archive = ZipExecutable(dir + "/qinghe");
  ASSERT_TRUE(QFile::link(dir + "/victim", dir + "/qinghe.newer"));
  EXPECT_TRUE(UnzipFirstEntry(archive, dir + "/qinghe.newer"));
  EXPECT_EQ(ReadFile(dir + "/victim"), "precious");
  // ReadFile would follow a link and could find the right bytes behind it, so the link itself is
  // checked.
  EXPECT_FALSE(QFileInfo(dir + "/qinghe.newer").isSymLink());
  EXPECT_EQ(ReadFile(dir + "/qinghe.newer"), "new build");
}

// googletest builds a new fixture for each test, so each starts with its own key pair and a newly
// signed file, which it may damage. The order in SetUp matters: Sign needs the keys and changes
// the file already written, in place.
class BuildSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TBuildSignature::NewKeyPair(FSecret, FPublic);
    FDir = Fresh("sign");
    FExe = FDir + "/qinghe";
    WriteFile(FExe, Pattern(200000));
    TBuildSignature::Sign(FExe, FSecret, "LINUX64", "2020-02-06 12:03:04");
  }
  QByteArray FSecret, FPublic;
  QString FDir, FExe;
};

// Each refusal changes one argument of the accepted call: the version by one second, the platform,
// then the key. An empty key is answered with false, not with an exception.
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
  QByteArray bytes = ReadFile(FExe);
  // Signing adds 80 bytes, 200080 in all. The steps below rely on it: byte 1234 lies in the
  // content, and left(200000) cuts off exactly what was added.
  ASSERT_EQ(bytes.size(), 200000 + 64 + 16);
  QByteArray tampered = bytes;
  tampered[1234] = char(tampered[1234] ^ 1);
  WriteFile(FExe, tampered);
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
  WriteFile(FExe, bytes.left(200000));
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
  WriteFile(FExe, QByteArray());
  EXPECT_FALSE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-06 12:03:04"));
}

TEST_F(BuildSignatureTest, SigningAgainReplacesTheTrailer) {
  TBuildSignature::Sign(FExe, FSecret, "LINUX64", "2020-02-07 00:00:00");
  // A second trailer on top of the first would make 200160 bytes.
  EXPECT_EQ(QFileInfo(FExe).size(), 200000 + 64 + 16);
  EXPECT_TRUE(TBuildSignature::Verify(FExe, FPublic, "LINUX64", "2020-02-07 00:00:00"));
  EXPECT_THROW(TBuildSignature::Sign(FExe, QByteArray(5, 'x'), "LINUX64", "v"), std::exception);
}

TEST(RestartScript, QuotesForTheShell) {
  EXPECT_EQ(ScriptQuote("plain"), "'plain'");
  // Between single quotes the shell expands nothing, but a quote cannot be escaped there: the
  // string is closed, \' is added outside and the string opened again, which gives 'it'\''s'.
  EXPECT_EQ(ScriptQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ScriptQuote("$(rm -rf /)"), "'$(rm -rf /)'");
}

TEST(RestartScript, PathComesFromTempThenTmp) {
  const struct {
    const char* Temp;
    const char* Tmp;
    const char* Folder;
  } cases[] = {{"/var/tmp/t1", "/var/tmp/t2", "/var/tmp/t1"},
               {nullptr, "/var/tmp/t2", "/var/tmp/t2"},
               {nullptr, nullptr, "/tmp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    c.Temp ? qputenv("TEMP", c.Temp) : qunsetenv("TEMP");
    c.Tmp ? qputenv("TMP", c.Tmp) : qunsetenv("TMP");
    const QFileInfo path(RestartScriptPath("/opt/x/qinghe"));
    EXPECT_EQ(path.path(), c.Folder);
    EXPECT_TRUE(path.fileName().startsWith("qinghe-")) << path.fileName().toStdString();
    EXPECT_TRUE(path.fileName().endsWith(".sh"));
  }
  // The environment belongs to the whole process, so later tests would see these folders too.
  qunsetenv("TEMP");
  qunsetenv("TMP");
}

// On a shared computer another account may have left its script in the
// temporary folder (and this account can neither remove nor reuse it): each
// run takes a name of its own.
TEST(RestartScript, EveryRunHasItsOwnName) {
  const QString dir = Fresh("shared-temp");
  qputenv("TEMP", QFile::encodeName(dir));
  QDir().mkpath(dir + "/qinghe.sh");  // a leftover that cannot be removed or written
  QSet<QString> names;
  for (int i = 0; i < 20; ++i) {
    const QString script = RestartScriptPath("/opt/x/qinghe");
    EXPECT_EQ(QFileInfo(script).path(), dir);
    names.insert(script);
    WriteRestartScript(script, "#!/bin/sh\n");
    EXPECT_EQ(ReadFile(script), "#!/bin/sh\n");
    // The mask leaves out the owner's bits: nobody else may read or write the script.
    EXPECT_EQ(QFileInfo(script).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              0);
  }
  EXPECT_EQ(names.size(), 20);
  qunsetenv("TEMP");
}

TEST(RestartScript, WritingNeverFollowsOrReusesWhatIsPlacedThere) {
  const QString dir = Fresh("link");
  const QString victim = dir + "/victim";
  WriteFile(victim, "precious");
  const QString script = dir + "/qinghe.sh";
  ASSERT_TRUE(QFile::link(victim, script));
  // The name is already taken, if only by a link, so creating the script must fail rather than
  // open what is there.
  EXPECT_THROW(WriteRestartScript(script, "#!/bin/sh\n"), EQingheError);
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_TRUE(QFileInfo(script).isSymLink()) << "someone else's file stays as it is";
}

namespace {
// Runs the real script against stand-in programs in a folder whose name would
// break any unquoted use, and returns what the restarted program was given.
QString RunRestart(const QString& dirName, bool fullScreen) {
  const QString dir = Fresh(dirName);
  const QString exe = dir + "/qinghe";
  const QString marker = dir + "/started with";
  // The "old" build would write "old"; the new one writes its arguments.
  WriteFile(exe, "#!/bin/sh\necho old > \"$(dirname \"$0\")/started with\"\n");
  WriteFile(dir + "/qinghe.newer", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started with\"\n");
  QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
  QFile::setPermissions(dir + "/qinghe.newer",
                        QFile::permissions(dir + "/qinghe.newer") | QFile::ExeOwner);
  QProcess running;  // stands for the program that must end first
  running.start("sleep", {"0.5"});
  running.waitForStarted();
  const QString script = dir + "/qinghe.sh";
  WriteRestartScript(
      script, RestartScriptText(running.processId(), dir + "/qinghe.newer", exe, fullScreen));
  QProcess::startDetached("/bin/sh", {script});
  // Checked right after the script starts, while sleep should still be running: the file may not
  // be moved before that process has ended.
  EXPECT_TRUE(QFileInfo::exists(dir + "/qinghe.newer"));
  running.waitForFinished();
  QElapsedTimer t;
  t.start();
  while (!QFileInfo::exists(marker) && t.elapsed() < 10000) QThread::msleep(50);
  // The shell creates the marker when it opens the redirection, before echo has written to it, so
  // its existence alone does not mean that the text is there.
  QThread::msleep(100);
  EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer")) << "moved over the executable";
  EXPECT_FALSE(QFileInfo::exists(script)) << "the script removes itself";
  return QString::fromUtf8(ReadFile(marker)).trimmed();
}
}  // namespace

TEST(RestartScript, ReplacesWaitsAndRestartsWithAwkwardPaths) {
  EXPECT_EQ(RunRestart("新 版本 'q' $(touch pwned) `id`", false), "--skip-upgrade");
  // The folder name holds $(touch pwned); had the shell expanded it, the file would appear in the
  // current folder, which the script inherits.
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
  EXPECT_EQ(RunRestart("full screen", true), "--skip-upgrade --full-screen");
}

// Whether a copy may replace its own executable, asked of real folders as an
// operator's account sees them: root writes anywhere, so the check runs in a
// child that has become "nobody" when the test runs as root.
TEST(FolderAcceptsFiles, AsTheOperatorSeesTheFolder) {
  struct {
    const char* Name;
    QFileDevice::Permissions Mode;
    bool Accepts;
  } cases[] = {
      {"open-to-all", QFileDevice::Permissions(0x7777), true},
      {"owner-only", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::ExeOther,
       ::geteuid() != 0},  // as root the owner is root, not the operator
      {"read-only", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                        QFileDevice::ExeOther,
       false},
  };
  const QString base = Fresh("accepts");
  // Qt's four hex digits stand for owner, user, group and others. "nobody" must be able to enter
  // each of these parent folders, or a case could be refused because of them and not because of
  // its own mode.
  QFile::setPermissions(base, QFileDevice::Permissions(0x7777));
  QFile::setPermissions(TestTempDir(), QFileDevice::Permissions(0x7755));
  QFile::setPermissions(TestTempDir() + "/update", QFileDevice::Permissions(0x7755));
  for (const auto& c : cases) {
    const QString dir = base + '/' + c.Name;
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::setPermissions(dir, c.Mode)) << c.Name;
    bool accepts;
    if (::geteuid() == 0) {
      const pid_t child = ::fork();
      if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. Exit
        // code 3 marks a failed change, which the parent's check for a code below 2 reports.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(FolderAcceptsFiles(dir) ? 1 : 0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << c.Name;
      // The child's answer travels as its exit code: 1 accepts, 0 does not.
      accepts = WEXITSTATUS(status) == 1;
    } else {
      accepts = FolderAcceptsFiles(dir);
    }
    EXPECT_EQ(accepts, c.Accepts) << c.Name;
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0)
        << c.Name << ": the probe leaves nothing behind";
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
  }
}
