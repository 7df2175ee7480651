// Publishing and self-update over the private MariaDB server: builds stored in
// parts, found, downloaded, checked against the site key and put in place by
// the restart script; refusals, roll-backs and the progress texts.
#include "db/data_module.h"
#include "db/database_error.h"
#include "db/sql_connection.h"
#include "services/app_identity.h"
#include "services/app_runtime.h"
#include "services/app_version.h"
#include "services/errors.h"
#include "services/progress_form.h"
#include "services/run_log.h"
#include "services/site_settings.h"
#include "update/build_signature.h"
#include "update/platform/restart_script.h"
#include "update/self_update.h"
#include "update/update_package.h"
#include "update/update_trial.h"
#include "tests/support/test_db.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_ui.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

// This build's stamp without a " DEBUG" tail, and the stamp one second later.
const QString kThis = QString::fromLatin1(APP_VERSION).left(19);
const QString kNext =
    QDateTime::fromString(kThis, "yyyy-MM-dd HH:mm:ss").addSecs(1).toString("yyyy-MM-dd HH:mm:ss");
const QString kOlder = QStringLiteral("2019-12-31 23:59:59");

// Incompressible bytes, the same for the same seed and a prefix of a longer run.
QByteArray RandomBytes(qsizetype n, quint32 seed = 7) {
  QByteArray b(n, Qt::Uninitialized);
  QRandomGenerator g(seed);
  for (qsizetype i = 0; i < n; ++i) b[i] = char(g.generate() & 0xff);
  return b;
}

QString FreshDir(const QString& name) {
  const QString dir = TestTempDir() + "/self-update/" + name;
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

// Remembers what the progress window showed: its prompt when it appears,
// every position the bar takes, and what it shows while the program waits
// and serves events. (Without a real display a repaint paints nothing until
// the window is exposed, so paint events would miss texts.)
struct TShown {
  QString Prompt;
  int Position;
  bool WithBar;
};

class TProgressWatch : public QObject {
 public:
  explicit TProgressWatch(TfmProgress& form) : FForm(form) {
    form.installEventFilter(this);
    connect(form.findChild<QProgressBar*>("pb"), &QProgressBar::valueChanged, this,
            [this](int) { Note(); });
    connect(&FPoll, &QTimer::timeout, this, [this] { Note(); });
    FPoll.start(5);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      ++ShowCount;
      Note();
    }
    return false;
  }
  // The prompts in the order shown.
  QStringList Prompts() const {
    QStringList p;
    for (const TShown& s : Shown)
      if (p.isEmpty() || p.last() != s.Prompt) p << s.Prompt;
    return p;
  }
  QList<TShown> Shown;
  int ShowCount = 0;

 private:
  void Note() {
    if (!FForm.isVisible()) return;
    const TShown now{FForm.Prompt(), FForm.Position(), FForm.ShowsPosition()};
    if (Shown.isEmpty() || Shown.last().Prompt != now.Prompt ||
        Shown.last().Position != now.Position || Shown.last().WithBar != now.WithBar)
      Shown.append(now);
  }
  TfmProgress& FForm;
  QTimer FPoll;
};

// One signing key for the whole program, written into a site file that also
// names the test server.
QByteArray GSecret, GPublic;

void UseSiteKey(const QString& publicKeyHex) {
  QString text = QString::fromUtf8(ReadFileBytes(TestServer().SiteFile));
  text.replace(QRegularExpression("public_key=[^\n]*"), "public_key=" + publicKeyHex);
  const QString file = TestTempDir() + "/self-update-site.ini";
  WriteFileBytes(file, text.toUtf8());
  qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(file));
  ReloadSiteSettings();
}

struct TPart {
  int PartNo;
  QString AppName, TargetOs, Version;
  int Length;
};

class TSelfUpdateTest : public TDbTest {
 protected:
  static void SetUpTestSuite() {
    TDbTest::SetUpTestSuite();
    if (GPublic.isEmpty()) TBuildSignature::NewKeyPair(GSecret, GPublic);
  }

  void SetUp() override {
    TDbTest::SetUp();
    UseSiteKey(QString::fromLatin1(GPublic.toHex()));
    Dir =
        FreshDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())
                     .replace('/', '_'));
    Temp = Dir + "/temp";
    QDir().mkpath(Temp);
    qputenv("TEMP", QFile::encodeName(Temp));
    Dm = std::make_unique<TfmDM>();
    fmDM = Dm.get();
    // Each download of the parts, as the server is asked for them.
    Dm->DebugLogSink = [this](const QString& text) {
      if (text.contains("[ActualSQL] select file_data from desktop_app_files")) ++PartsFetched;
    };
    PointAtTestServer(Dm->AppDB);
    fmProgress = &Progress;
  }

  void TearDown() override {
    Observer.Exec("DROP TRIGGER IF EXISTS desktop_app_files_fail");
    Dm.reset();
    fmDM = nullptr;
    fmProgress = nullptr;
    qunsetenv("TEMP");
  }

  // A signed stand-in executable "qinghe" in its own folder under Dir; a
  // signed one carries this build's runtime record, as a real build does.
  QString StandIn(const QString& folder, const QByteArray& bytes, const QString& version,
                  bool sign = true) {
    return StandInOf(folder, sign ? bytes + RuntimeRecord(RuntimeFingerprint()) : bytes, version,
                     sign);
  }
  // The same with exactly these bytes before the signature.
  QString StandInOf(const QString& folder, const QByteArray& bytes, const QString& version,
                    bool sign = true) {
    const QString dir = Dir + '/' + folder;
    QDir().mkpath(dir);
    const QString exe = dir + "/qinghe";
    WriteFileBytes(exe, bytes);
    if (sign) TBuildSignature::Sign(exe, GSecret, TargetOS, version);
    return exe;
  }

  // An update object for the executable, with the script's start captured.
  std::unique_ptr<TSelfUpdate> Update(const QString& exe, const QString& version) {
    auto u = std::make_unique<TSelfUpdate>(*Dm);
    Prepare(*u, exe, version);
    u->ProcessId = 999999;
    u->StartScript = [this](const QString& script) { Started << script; };
    return u;
  }
  void Prepare(TSelfUpdate& u, const QString& exe, const QString& version) {
    u.ExecutablePath = exe;
    u.Version = version;
    u.Arguments = {exe};
    u.RefusedBuildsFile = Dir + "/refused-builds.txt";
  }

  // The script the update should have written for what it downloaded.
  static QString ExpectedScript(const TSelfUpdate& u, bool fullScreen) {
    TRestartPlan plan;
    plan.Pid = u.ProcessId;
    plan.NewExecutable = u.NewExecutablePath();
    plan.Executable = u.ExecutablePath;
    plan.FailedBuild = u.DownloadedBuild().Text();
    plan.FullScreen = fullScreen;
    plan.TrialMs = TUpdateTrial::ShowWithinMs + TUpdateTrial::PassAfterMs;
    return RestartScriptText(plan);
  }

  // The digest of the build as published: SHA-256 over each part's.
  QByteArray PublishedDigest(const QString& targetOs = TargetOS) {
    TBuildDigest digest;
    for (const TPart& p : Parts(targetOs))
      digest.AddPart(Observer.Bytes(QString("select file_data from desktop_app_files where "
                                            "target_OS=%1 and app_name=%2 and part_no=%3")
                                        .arg(Observer.Quote(targetOs), Observer.Quote(ApplicationName))
                                        .arg(p.PartNo)));
    return digest.Result();
  }

  // Publishes `bytes` as a signed build of `version` through PublishBuild.
  QString Publish(const QByteArray& bytes, const QString& version) {
    const QString exe = StandIn("publisher-" + version.left(10) + version.right(2), bytes, version);
    Update(exe, version)->PublishBuild();
    EXPECT_EQ(TestUi.Infos, QStringList{"上传成功"});
    TestUi.Clear();
    return exe;
  }

  // Stores the archive as a build the way a publisher would, bypassing every
  // check of ours (a tampered or foreign build).
  void StoreRows(const QByteArray& archive, const QString& version,
                 const QString& targetOs = TargetOS) {
    StoreBuildRows(Observer, archive, version, targetOs);
  }

  // The archive ZipExecutable makes of the file (the file's own .zip removed).
  QByteArray ArchiveOf(const QString& exe) {
    const QString zip = ZipExecutable(exe);
    QByteArray bytes = ReadFileBytes(zip);
    QFile::remove(zip);
    return bytes;
  }

  QList<TPart> Parts(const QString& targetOs = TargetOS) {
    QList<TPart> parts;
    for (const QStringList& r : Observer.Rows(
             QString("select part_no, app_name, target_OS, app_ver, length(file_data) from "
                     "desktop_app_files where target_OS=%1 order by part_no")
                 .arg(Observer.Quote(targetOs))))
      parts.append({r[0].toInt(), r[1], r[2], r[3], r[4].toInt()});
    return parts;
  }

  QByteArray Joined(const QString& targetOs = TargetOS) {
    QByteArray all;
    for (const TPart& p : Parts(targetOs))
      all += Observer.Bytes(QString("select file_data from desktop_app_files where target_OS=%1 "
                                    "and app_name=%2 and part_no=%3")
                                .arg(Observer.Quote(targetOs), Observer.Quote(ApplicationName))
                                .arg(p.PartNo));
    return all;
  }

  // The executable that the joined parts unpack to.
  QByteArray PublishedExecutable(const QString& targetOs = TargetOS) {
    const QString zip = Dir + "/joined.zip", out = Dir + "/joined.out";
    WriteFileBytes(zip, Joined(targetOs));
    EXPECT_TRUE(UnzipFirstEntry(zip, out));
    QByteArray bytes = ReadFileBytes(out);
    QFile::remove(zip);
    QFile::remove(out);
    return bytes;
  }

  // Sessions of the program's connection from here on read what others
  // committed meanwhile, as a server set to READ COMMITTED would.
  void ReadCommitted() {
    Dm->AppDB.ExecuteDirect("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    Dm->AppDBTran.Commit();
  }

  TTestUi TestUi;
  TTestDbConnection Observer;
  TfmProgress Progress;
  std::unique_ptr<TfmDM> Dm;
  QString Dir, Temp;
  QStringList Started;  // scripts the update started
  int PartsFetched = 0;  // downloads of the parts
};

// ---------------------------------------------------------------- publishing

TEST_F(TSelfUpdateTest, VersionIsThisBuildsStamp) {
  EXPECT_EQ(TSelfUpdate(*Dm).Version, QString::fromLatin1(APP_VERSION));
  EXPECT_EQ(TSelfUpdate::UploadPartSize, 65535);
  EXPECT_EQ(TargetOS, "LINUX64");
}

TEST_F(TSelfUpdateTest, PublishStoresTheSignedBuildInPartsAndReplacesOnlyThisPlatformsBuild) {
  // An earlier build of five parts and another platform's build.
  StoreRows(RandomBytes(5 * 65535 - 10, 1), kOlder);
  StoreRows(QByteArray("windows build"), "2099-01-01 00:00:00", "WIN32");
  const QByteArray bytes = RandomBytes(200000);
  const QString exe = StandIn("发布 目录", bytes, kNext);
  const QByteArray archive = ArchiveOf(exe);
  auto u = Update(exe, kNext);
  TProgressWatch watch(Progress);

  u->PublishBuild();

  EXPECT_EQ(TestUi.Infos, QStringList{"上传成功"});
  EXPECT_TRUE(TestUi.Errors.isEmpty());
  const QList<TPart> parts = Parts();
  ASSERT_EQ(parts.size(), 4);  // 200000, the runtime record, 80 signature bytes: 4 parts
  for (int i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].PartNo, i);
    EXPECT_EQ(parts[i].AppName, "青禾");
    EXPECT_EQ(parts[i].TargetOs, "LINUX64");
    EXPECT_EQ(parts[i].Version, kNext);
    EXPECT_EQ(parts[i].Length, i + 1 < parts.size() ? 65535 : archive.size() - 3 * 65535);
  }
  EXPECT_EQ(Joined(), archive);
  EXPECT_EQ(PublishedExecutable(), ReadFileBytes(exe)) << "uploaded unchanged, signature included";
  EXPECT_EQ(Dm->GetPublishedVersion(), kNext);
  EXPECT_EQ(Joined("WIN32"), "windows build");
  EXPECT_FALSE(QFileInfo::exists(Dir + "/发布 目录/qinghe.zip")) << "upload archive deleted";
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(watch.Prompts(), QStringList{"正在上传..."});
  ASSERT_FALSE(watch.Shown.isEmpty());
  EXPECT_EQ(watch.Shown.last().Position, 100);
  EXPECT_TRUE(watch.Shown.last().WithBar);
  EXPECT_EQ(TestUi.BusyDepth(), 0);
  EXPECT_EQ(TestUi.BusyShownCount, 1);
}

struct TSizeCase {
  const char* Name;
  int ArchiveSize;
  QList<int> PartLengths;
};
void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Name; }

class TArchiveSizeTest : public TSelfUpdateTest, public ::testing::WithParamInterface<TSizeCase> {
 protected:
  // Writes a signed stand-in whose archive is exactly `size` bytes; the
  // archive's overhead hardly depends on the content's length, so a few
  // tries settle it.
  QString StandInWithArchiveSize(int size, QByteArray& archive) {
    qsizetype n = size - 120;
    for (int i = 0; i < 60; ++i) {
      const QString exe = StandIn("exact", RandomBytes(n - 80), kNext);
      archive = ArchiveOf(exe);
      const qsizetype diff = size - archive.size();
      if (diff == 0) return exe;
      n += i < 20 ? diff : (diff > 0 ? 1 : -1);
    }
    ADD_FAILURE() << "no content gives an archive of " << size << " bytes";
    return QString();
  }
};

TEST_P(TArchiveSizeTest, IsCutIntoPartsOf65535Bytes) {
  const TSizeCase& c = GetParam();
  QByteArray archive;
  const QString exe = StandInWithArchiveSize(c.ArchiveSize, archive);
  ASSERT_FALSE(exe.isEmpty());
  Update(exe, kNext)->PublishBuild();
  QList<int> lengths;
  for (const TPart& p : Parts()) lengths << p.Length;
  EXPECT_EQ(lengths, c.PartLengths);
  EXPECT_EQ(Joined(), archive);
}

const TSizeCase GSizeCases[] = {
    {"one_byte_short_of_a_part", 65534, {65534}},
    {"exactly_one_part", 65535, {65535}},
    {"one_byte_more", 65536, {65535, 1}},
    {"exactly_two_parts", 131070, {65535, 65535}},
    {"two_parts_and_one_byte", 131071, {65535, 65535, 1}},
};
INSTANTIATE_TEST_SUITE_P(Cases, TArchiveSizeTest, ::testing::ValuesIn(GSizeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TSelfUpdateTest, DebugVersionIsNeverPublished) {
  StoreRows(RandomBytes(1000, 2), kOlder);
  const QString debug = kNext + " DEBUG";
  const QString exe = StandIn("debug", RandomBytes(1000), debug);
  Update(exe, debug)->PublishBuild();
  EXPECT_EQ(TestUi.Errors, QStringList{"版本号不正确，需要Rebuild后才能上传"});
  EXPECT_TRUE(TestUi.Infos.isEmpty());
  EXPECT_EQ(Dm->GetPublishedVersion(), kOlder);
  EXPECT_EQ(Parts().size(), 1);
  EXPECT_EQ(TestUi.BusyShownCount, 0);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/debug/qinghe.zip"));
}

// How a build can fail the signature check, on either side.
struct TBadBuild {
  const char* Name;
  std::function<void(const QString& exe)> Spoil;  // after signing for kNext
  QString SiteKey;                                // "" = the right key
};
void PrintTo(const TBadBuild& c, std::ostream* os) { *os << c.Name; }

void FlipByte(const QString& exe) {
  QByteArray b = ReadFileBytes(exe);
  b[100] = char(b[100] ^ 0x20);
  WriteFileBytes(exe, b);
}

const TBadBuild GBadBuilds[] = {
    {"one_changed_byte", FlipByte, ""},
    {"unsigned", [](const QString& exe) { WriteFileBytes(exe, ReadFileBytes(exe).chopped(80)); }, ""},
    {"signed_with_another_key",
     [](const QString& exe) {
       QByteArray s, p;
       TBuildSignature::NewKeyPair(s, p);
       TBuildSignature::Sign(exe, s, TargetOS, kNext);
     },
     ""},
    {"signed_for_another_version",
     [](const QString& exe) { TBuildSignature::Sign(exe, GSecret, TargetOS, kOlder); }, ""},
    {"signed_for_another_platform",
     [](const QString& exe) { TBuildSignature::Sign(exe, GSecret, "WIN32", kNext); }, ""},
    {"no_key_in_the_site_settings", [](const QString&) {}, "-"},
    {"a_broken_key_in_the_site_settings", [](const QString&) {}, "0123zz"},
};

class TBadBuildTest : public TSelfUpdateTest, public ::testing::WithParamInterface<TBadBuild> {
 protected:
  void SetUp() override {
    TSelfUpdateTest::SetUp();
    if (GetParam().SiteKey == "-")
      UseSiteKey("");
    else if (!GetParam().SiteKey.isEmpty())
      UseSiteKey(GetParam().SiteKey);
  }
};

TEST_P(TBadBuildTest, IsNotPublished) {
  const QByteArray earlier = RandomBytes(70000, 3);
  StoreRows(earlier, kOlder);
  const QString exe = StandIn("bad", RandomBytes(150000), kNext);
  GetParam().Spoil(exe);
  Update(exe, kNext)->PublishBuild();
  EXPECT_EQ(TestUi.Errors, QStringList{"程序没有有效的签名，不能上传"});
  EXPECT_TRUE(TestUi.Infos.isEmpty());
  EXPECT_EQ(Dm->GetPublishedVersion(), kOlder);
  EXPECT_EQ(Joined(), earlier);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/bad/qinghe.zip"));
}

TEST_P(TBadBuildTest, IsDownloadedButRefusedAndDeleted) {
  // Packed and stored as a publisher without our checks would.
  const QString staged = StandIn("staged", RandomBytes(150000), kNext);
  GetParam().Spoil(staged);
  StoreRows(ArchiveOf(staged), kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);

  EXPECT_FALSE(u->CheckForUpdate(true));

  EXPECT_TRUE(Dm->NewerVersionFound);
  EXPECT_EQ(u->DownloadedVersion(), kNext);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999")) << "refused build deleted";
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999.zip"));
  EXPECT_EQ(ReadFileBytes(exe), "old build");
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_TRUE(QDir(Temp).isEmpty()) << "no restart script";
  EXPECT_TRUE(TestUi.Infos.isEmpty()) << "no 发现版本 box for a refused build";
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(TestUi.BusyDepth(), 0);

  // Remembered: the next starts do not fetch it again, until a different
  // build is published (here one of the same stamp, published anew).
  for (int start = 0; start < 2; ++start) {
    Dm->NewerVersionFound = false;
    EXPECT_FALSE(Update(exe, kThis)->CheckForUpdate(true));
  }
  EXPECT_EQ(PartsFetched, 1) << "the refused build is downloaded once";
  EXPECT_EQ(QDir(Dir + "/client").entryList(QDir::Files), QStringList{"qinghe"});
  const QString other = StandIn("staged-again", RandomBytes(150000, 8), kNext);
  GetParam().Spoil(other);
  Observer.Exec("delete from desktop_app_files");
  StoreRows(ArchiveOf(other), kNext);
  Dm->NewerVersionFound = false;
  EXPECT_FALSE(Update(exe, kThis)->CheckForUpdate(true));
  EXPECT_EQ(PartsFetched, 2) << "a different build is fetched";
}

INSTANTIATE_TEST_SUITE_P(Cases, TBadBuildTest, ::testing::ValuesIn(GBadBuilds),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TSelfUpdateTest, FailureOfAPartRollsBackToTheEarlierBuild) {
  const QByteArray earlier = RandomBytes(3 * 65535 - 100, 4);
  StoreRows(earlier, kOlder);
  // The server refuses the third part of the new build.
  Observer.Exec(QString("CREATE TRIGGER desktop_app_files_fail BEFORE INSERT ON desktop_app_files "
                        "FOR EACH ROW BEGIN IF NEW.part_no = 2 AND NEW.app_ver = %1 THEN "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'part refused'; END IF; END")
                    .arg(Observer.Quote(kNext)));
  const QString exe = StandIn("fail", RandomBytes(300000), kNext);
  auto u = Update(exe, kNext);

  try {
    u->PublishBuild();
    ADD_FAILURE() << "publishing went on past the refused part";
  } catch (const std::exception& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf("part refused"), -1) << e.what();
  }

  EXPECT_EQ(Joined(), earlier) << "removal and stored parts rolled back together";
  EXPECT_EQ(Dm->GetPublishedVersion(), kOlder);
  EXPECT_TRUE(TestUi.Infos.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Dir + "/fail/qinghe.zip"));
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(TestUi.BusyDepth(), 0);

  // The connection is fit for the next try.
  Observer.Exec("DROP TRIGGER desktop_app_files_fail");
  u->PublishBuild();
  EXPECT_EQ(TestUi.Infos, QStringList{"上传成功"});
  EXPECT_EQ(PublishedExecutable(), ReadFileBytes(exe));
}

TEST_F(TSelfUpdateTest, LostConnectionPartWayLeavesTheEarlierBuild) {
  const QByteArray earlier = RandomBytes(100000, 5);
  StoreRows(earlier, kOlder);
  // The third part waits in the server until the test kills the connection.
  Observer.Exec(QString("CREATE TRIGGER desktop_app_files_fail BEFORE INSERT ON desktop_app_files "
                        "FOR EACH ROW BEGIN IF NEW.part_no = 2 AND NEW.app_ver = %1 THEN "
                        "DO SLEEP(60); END IF; END")
                    .arg(Observer.Quote(kNext)));
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    TTestDbConnection db;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
      const QString id = db.Scalar(
          "select id from information_schema.processlist where state = 'User sleep' limit 1");
      if (!id.isEmpty()) {
        db.Exec("KILL CONNECTION " + id);
        killed = true;
        return;
      }
      QThread::msleep(20);
    }
  });
  const QString exe = StandIn("lost", RandomBytes(300000), kNext);
  try {
    Update(exe, kNext)->PublishBuild();
    ADD_FAILURE() << "publishing went on without its connection";
  } catch (const EDatabaseError& e) {
    // The caller learns why the part failed, not that the roll-back could
    // not be sent afterwards.
    EXPECT_EQ(e.ErrorCode(), 2013u) << e.what();
  }
  killer.join();
  EXPECT_TRUE(killed);
  EXPECT_EQ(Joined(), earlier);
  EXPECT_EQ(Observer.Scalar("select app_ver from desktop_app_files where part_no=0"), kOlder);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/lost/qinghe.zip"));
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

TEST_F(TSelfUpdateTest, BusyCursorGuardsPublishAndDownload) {
  Publish(RandomBytes(70000), kNext);
  const QString exe = StandIn("busy", RandomBytes(1000), "2099-01-01 00:00:00");
  auto u = Update(exe, "2099-01-01 00:00:00");
  const int shown = TestUi.BusyShownCount;
  {
    TBusyCursor busy;  // another job of the main thread is at work
    u->PublishBuild();
    EXPECT_EQ(u->DownloadNewVersion(&Progress), "");
  }
  EXPECT_EQ(Dm->GetPublishedVersion(), kNext) << "nothing published";
  EXPECT_TRUE(TestUi.Errors.isEmpty());
  EXPECT_TRUE(TestUi.Infos.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Dir + "/busy/qinghe.zip"));
  EXPECT_FALSE(QFileInfo::exists(Dir + "/busy/qinghe.newer-999999"));
  EXPECT_FALSE(QFileInfo::exists(Dir + "/busy/qinghe.newer-999999.zip"));
  EXPECT_EQ(TestUi.BusyShownCount, shown + 1) << "only the other job's";
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

// ------------------------------------------------------------------ updating

TEST_F(TSelfUpdateTest, QuietUpdateFindsDownloadsVerifiesAndRestarts) {
  StoreRows(RandomBytes(100000, 9), "2099-01-01 00:00:00", "WIN32");  // never mixed in
  const QString published = Publish(RandomBytes(250000), kNext);
  const QString dir = Dir + "/新 版本 's $(touch x) 客户端";
  const QString exe = StandIn("新 版本 's $(touch x) 客户端", "old build", kThis, false);
  auto u = Update(exe, kThis);
  u->ProcessId = 4242;
  TProgressWatch watch(Progress);

  EXPECT_TRUE(u->CheckForUpdate(true));

  EXPECT_TRUE(Dm->NewerVersionFound);
  EXPECT_EQ(u->DownloadedVersion(), kNext);
  // Files of this copy alone, named by its process.
  EXPECT_EQ(u->NewExecutablePath(), dir + "/qinghe.newer-4242");
  EXPECT_EQ(ReadFileBytes(dir + "/qinghe.newer-4242"), ReadFileBytes(published));
  EXPECT_TRUE(QFileInfo(dir + "/qinghe.newer-4242").permissions() & QFile::ExeOwner);
  EXPECT_EQ(Dm->UnzipTarget, dir + "/qinghe.newer-4242");
  EXPECT_FALSE(QFileInfo::exists(dir + "/qinghe.newer-4242.zip")) << "download archive deleted";
  EXPECT_EQ(u->DownloadedBuild().Digest, PublishedDigest());
  EXPECT_EQ(u->DownloadedBuild().Size, Joined().size());
  EXPECT_EQ(ReadFileBytes(exe), "old build") << "only the script replaces it";
  EXPECT_EQ(TestUi.Infos, QStringList{"发现版本，现在更新"});
  EXPECT_TRUE(TestUi.Errors.isEmpty());
  ASSERT_EQ(Started.size(), 1);
  EXPECT_EQ(QFileInfo(Started[0]).path(), Temp);
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Started[0])), ExpectedScript(*u, false));
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Started[0])).contains(u->DownloadedBuild().Text()));
  EXPECT_EQ(watch.ShowCount, 0) << "quiet: the progress window stays hidden";
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

TEST_F(TSelfUpdateTest, UpdateShowsItsProgressTexts) {
  Publish(RandomBytes(5 * 65535), kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);
  u->Arguments = {exe, "--full-screen"};
  TProgressWatch watch(Progress);

  EXPECT_TRUE(u->CheckForUpdate(false));

  EXPECT_EQ(watch.Prompts(),
            QStringList({"检查更新...", "发现新版本，正在更新...", "启动新版本..."}));
  QList<int> positions;
  for (const TShown& s : watch.Shown)
    if (s.Prompt == "发现新版本，正在更新...") {
      EXPECT_TRUE(s.WithBar);
      positions << s.Position;
    } else {
      EXPECT_FALSE(s.WithBar) << s.Prompt.toStdString();
    }
  ASSERT_FALSE(positions.isEmpty());
  EXPECT_EQ(positions.last(), 100);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_TRUE(TestUi.Infos.isEmpty()) << "the box belongs to the quiet mode";
  EXPECT_FALSE(Progress.isVisible()) << "hidden at the end";
  ASSERT_EQ(Started.size(), 1);
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(Started[0])), ExpectedScript(*u, true));
}

struct TNoUpdate {
  const char* Name;
  std::optional<QString> Published;  // of this platform
  bool WindowsBuildIsNewer;
};
void PrintTo(const TNoUpdate& c, std::ostream* os) { *os << c.Name; }

class TNoUpdateTest : public TSelfUpdateTest, public ::testing::WithParamInterface<TNoUpdate> {
 protected:
  void SetUp() override {
    TSelfUpdateTest::SetUp();
    if (GetParam().Published) Publish(RandomBytes(1000), *GetParam().Published);
    if (GetParam().WindowsBuildIsNewer)
      StoreRows(RandomBytes(1000), "2099-01-01 00:00:00", "WIN32");
    Exe = StandIn("client", "old build", kThis, false);
    BusyBefore = TestUi.BusyShownCount;
  }
  void ExpectNothingFetched() {
    EXPECT_FALSE(Dm->NewerVersionFound);
    EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999"));
    EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999.zip"));
    EXPECT_TRUE(Started.isEmpty());
    EXPECT_TRUE(TestUi.Infos.isEmpty());
    EXPECT_TRUE(TestUi.Errors.isEmpty());
    EXPECT_EQ(TestUi.BusyShownCount, BusyBefore) << "no download started";
    EXPECT_FALSE(Progress.isVisible());
  }
  QString Exe;
  int BusyBefore = 0;
};

TEST_P(TNoUpdateTest, QuietShowsNothing) {
  TProgressWatch watch(Progress);
  EXPECT_FALSE(Update(Exe, kThis)->CheckForUpdate(true));
  EXPECT_EQ(watch.ShowCount, 0);
  ExpectNothingFetched();
}

TEST_P(TNoUpdateTest, NonQuietSaysItIsTheLatest) {
  TProgressWatch watch(Progress);
  EXPECT_FALSE(Update(Exe, kThis)->CheckForUpdate(false));
  EXPECT_EQ(watch.Prompts(), QStringList({"检查更新...", "已经是最新版本，正在启动..."}));
  ExpectNothingFetched();
}

const TNoUpdate GNoUpdates[] = {
    {"nothing_published", std::nullopt, false},
    {"same_version", kThis, false},
    {"older_version", kOlder, false},
    {"only_another_platforms_build_is_newer", kOlder, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, TNoUpdateTest, ::testing::ValuesIn(GNoUpdates),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TSelfUpdateTest, BuildWithdrawnAfterTheKeepAliveSawItIsNoUpdate) {
  Dm->NewerVersionFound = true;  // the keep-alive saw a build since removed
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);
  EXPECT_FALSE(u->CheckForUpdate(true));
  EXPECT_EQ(u->DownloadedVersion(), "");
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999"));
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999.zip"));
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_TRUE(TestUi.Infos.isEmpty());
  EXPECT_TRUE(TestUi.Errors.isEmpty());
}

TEST_F(TSelfUpdateTest, ProbesSeeOnlyThisPlatformsBuild) {
  StoreRows(RandomBytes(1000), "2099-01-01 00:00:00", "WIN32");
  EXPECT_EQ(Dm->GetPublishedVersion(), "");
  Dm->AppDB.Open();
  Dm->AppDB.LastExecuteTime = 0;  // idle for long: the tick probes
  Dm->tmKeepConnectionTimer();
  EXPECT_FALSE(Dm->NewerVersionFound) << "a WIN32 build is not this platform's";

  StoreRows(RandomBytes(1000), "2099-01-01 00:00:00");
  EXPECT_EQ(Dm->GetPublishedVersion(), "2099-01-01 00:00:00");
  Dm->AppDB.LastExecuteTime = 0;
  Dm->tmKeepConnectionTimer();
  EXPECT_TRUE(Dm->NewerVersionFound);
}

TEST_F(TSelfUpdateTest, DamagedArchiveIsAnErrorAndLeavesNoExecutable) {
  const QString staged = StandIn("staged", RandomBytes(150000), kNext);
  QByteArray archive = ArchiveOf(staged);
  archive[70000] = char(archive[70000] ^ 1);  // inside the entry's data
  StoreRows(archive, kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  EXPECT_THROW(Update(exe, kThis)->CheckForUpdate(true), std::exception);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999"));
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999.zip"));
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_FALSE(Progress.isVisible());
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

TEST_F(TSelfUpdateTest, PartCountOfZeroWhileRowsComeDoesNotDivideByZero) {
  // The keep-alive saw a build; by the time of the download it was removed,
  // and a new one is stored between counting (0) and reading the parts.
  ReadCommitted();
  const QString staged = StandIn("staged", RandomBytes(3 * 65535), kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);
  u->OnPartsCounted = [&] { StoreRows(ArchiveOf(staged), kNext); };
  Progress.ShowProgress("发现新版本，正在更新...", true);
  TProgressWatch watch(Progress);

  const QString got = u->DownloadNewVersion(&Progress);

  EXPECT_EQ(got, Dir + "/client/qinghe.newer-999999");
  EXPECT_EQ(ReadFileBytes(got), ReadFileBytes(staged));
  for (const TShown& s : watch.Shown) EXPECT_EQ(s.Position, 0);
  EXPECT_EQ(Progress.Position(), 0);
  EXPECT_TRUE(u->VerifyNewExecutable(got));
  Progress.HideProgress();
}

TEST_F(TSelfUpdateTest, BuildReplacedByAnOlderOneDuringTheDownloadIsRefused) {
  Publish(RandomBytes(1000), kNext);
  ReadCommitted();
  // An older build, properly signed, lands between the check and the download.
  const QString older = StandIn("older", RandomBytes(2000, 11), kOlder);
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);
  u->OnPartsCounted = [&] { StoreRows(ArchiveOf(older), kOlder); };
  EXPECT_FALSE(u->CheckForUpdate(true));
  EXPECT_EQ(u->DownloadedVersion(), kOlder);
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999"));
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_TRUE(TestUi.Infos.isEmpty());
}

// The new executable that cannot be made executable would, once moved over
// the running one, leave the computer without a program that starts.
TEST_F(TSelfUpdateTest, FailedPermissionChangeIsAnErrorAndReplacesNothing) {
  Publish(RandomBytes(100000), kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  auto u = Update(exe, kThis);
  QStringList asked;
  u->SetPermissions = [&](const QString& path, QFileDevice::Permissions) {
    asked << path;
    return false;
  };
  EXPECT_THROW(u->CheckForUpdate(true), EQingheError);
  EXPECT_EQ(asked, QStringList{Dir + "/client/qinghe.newer-999999"});
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999"));
  EXPECT_FALSE(QFileInfo::exists(Dir + "/client/qinghe.newer-999999.zip"));
  EXPECT_EQ(ReadFileBytes(exe), "old build");
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_TRUE(TestUi.Infos.isEmpty()) << "no 发现版本 box";
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

// A published archive whose entry would unpack to far more than any build
// (a few hundred KB that inflate to 300 MiB) is refused before it is
// written out, and leaves nothing beside the executable.
TEST_F(TSelfUpdateTest, ArchiveThatUnpacksBeyondABuildIsRefusedEarly) {
  const QString staged = Dir + "/staged/qinghe";
  QDir().mkpath(Dir + "/staged");
  {
    QFile f(staged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(300 << 20));  // sparse: no room taken
  }
  const QByteArray archive = ArchiveOf(staged);
  QFile::remove(staged);
  ASSERT_LT(archive.size(), 2 << 20);
  StoreRows(archive, kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  EXPECT_THROW(Update(exe, kThis)->CheckForUpdate(true), EQingheError);
  EXPECT_EQ(QDir(Dir + "/client").entryList(QDir::Files), QStringList{"qinghe"});
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_EQ(TestUi.BusyDepth(), 0);
}

// The parts themselves are bounded too, also when the count read first was
// smaller than what arrives.
TEST_F(TSelfUpdateTest, DownloadLargerThanABuildStopsAndLeavesNothing) {
  const QByteArray archive = ArchiveOf(StandIn("staged", RandomBytes(5 * 65535, 12), kNext));
  StoreRows(archive, kNext);
  const QString exe = StandIn("client", "old build", kThis, false);
  const struct {
    const char* Name;
    bool CountedBeforeStored;
  } cases[] = {{"counted_before", false}, {"stored_after_counting", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.CountedBeforeStored) {
      ReadCommitted();
      Observer.Exec("delete from desktop_app_files");
    }
    auto u = Update(exe, kThis);
    u->MaxBuildSize = 3 * 65535;
    if (c.CountedBeforeStored) u->OnPartsCounted = [&] { StoreRows(archive, kNext); };
    EXPECT_THROW(u->DownloadNewVersion(nullptr), EQingheError);
    EXPECT_EQ(QDir(Dir + "/client").entryList(QDir::Files), QStringList{"qinghe"});
    EXPECT_EQ(TestUi.BusyDepth(), 0);
    // The rows' sizes tell before a part is fetched.
    EXPECT_EQ(PartsFetched, 0);
  }
  // Few enough parts, yet more bytes than a build may take: refused from the
  // rows' sizes, and remembered, so the next start neither fetches it nor
  // fails again.
  Observer.Exec("delete from desktop_app_files");
  StoreRows(RandomBytes(3 * 65535 - 5, 13), kNext);
  for (const bool refusedBefore : {false, true}) {
    SCOPED_TRACE(refusedBefore ? "remembered" : "first");
    auto u = Update(exe, kThis);
    u->MaxBuildSize = 3 * 65535 - 10;
    if (refusedBefore)
      EXPECT_EQ(u->DownloadNewVersion(nullptr), "");
    else
      EXPECT_THROW(u->DownloadNewVersion(nullptr), EQingheError);
    EXPECT_EQ(PartsFetched, 0);
    EXPECT_EQ(QDir(Dir + "/client").entryList(QDir::Files), QStringList{"qinghe"});
  }
}

// What a killed publisher or a killed download leaves beside the executable
// goes at the next start; the download of a copy still running stays, so two
// copies of one account never take each other's files.
TEST_F(TSelfUpdateTest, LeftoversOfAKilledPublishOrDownloadAreRemoved) {
  const QString exe = StandIn("client", "old build", kThis, false);
  QProcess ended;
  ended.start("true");
  ASSERT_TRUE(ended.waitForFinished());
  const QString gone = QString::number(ended.processId());
  const QString running = QString::number(QCoreApplication::applicationPid());
  WriteFileBytes(Dir + "/client/qinghe.zip", "half an upload archive");
  WriteFileBytes(Dir + "/client/qinghe.newer.zip", "an earlier version's download");
  WriteFileBytes(Dir + "/client/qinghe.newer-" + gone + ".zip", "half a download");
  WriteFileBytes(Dir + "/client/qinghe.newer-" + gone, "a download never put in place");
  WriteFileBytes(Dir + "/client/qinghe.newer-" + running + ".zip", "another copy's download");
  WriteFileBytes(Dir + "/client/qinghe.newer-" + running, "another copy's new build");
  WriteFileBytes(Dir + "/client/other.zip", "not ours");
  RemoveLeftoverUpdateFiles(exe);
  EXPECT_EQ(QDir(Dir + "/client").entryList(QDir::Files),
            QStringList({"other.zip", "qinghe", "qinghe.newer-" + running,
                         "qinghe.newer-" + running + ".zip"}));
}

// The whole cycle with the real script: the "running program" is a process
// that ends shortly, the executables are shell scripts that note how they
// were started. A signed build that exits at once with an error is taken
// back: the previous program returns, says so once, and that build is not
// fetched again, while a later one is taken as usual.
TEST_F(TSelfUpdateTest, RestartScriptPutsTheDownloadInPlaceOrTakesABuildThatCannotStartBack) {
  const QString dir = Dir + "/新 版本 $HOME 'q'";
  const QByteArray oldBuild =
      "#!/bin/sh\necho \"old $* failed=${QINGHE_UPDATE_FAILED:-}\" >> \"$(dirname \"$0\")/started "
      "with\"\n";
  const QString exe = StandIn("新 版本 $HOME 'q'", oldBuild, kThis, false);
  QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);
  // Runs the update with the real script and waits until `starts` programs
  // have started and the trial is over; what they were given.
  const auto updateAndRestart = [&](int starts) {
    QFile::remove(dir + "/started with");
    QProcess running;
    running.start("sleep", {"0.5"});
    EXPECT_TRUE(running.waitForStarted());
    TSelfUpdate u(*Dm);
    Prepare(u, exe, kThis);
    u.Arguments = {exe, "-full-screen"};
    u.ProcessId = running.processId();
    EXPECT_TRUE(u.CheckForUpdate(true));
    EXPECT_TRUE(QFileInfo::exists(u.NewExecutablePath())) << "waits for the program to end";
    running.waitForFinished();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 &&
           (QFileInfo::exists(u.NewExecutablePath()) ||
            ReadFileBytes(dir + "/started with").count('\n') < starts))
      QThread::msleep(50);
    QThread::msleep(200);
    EXPECT_TRUE(QDir(Temp).isEmpty()) << "the script removes itself";
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"qinghe", "started with"}))
        << "no download is left";
    return std::pair(u.DownloadedBuild(),
                     QString::fromUtf8(ReadFileBytes(dir + "/started with")).split('\n', Qt::SkipEmptyParts));
  };

  // A build that exits at once with an error.
  const QByteArray broken = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/started with\"\n"
                            "echo 'missing library' >&2; exit 127\n";
  Publish(broken, kNext);
  const auto [failed, brokenRun] = updateAndRestart(2);
  EXPECT_EQ(brokenRun, QStringList({"new --skip-upgrade --full-screen",
                                    "old --skip-upgrade --full-screen failed=" + failed.Text()}));
  EXPECT_EQ(ReadFileBytes(exe), oldBuild) << "the installed program was never touched";
  EXPECT_EQ(TestUi.Infos, QStringList{"发现版本，现在更新"});
  TestUi.Clear();

  // The previous program, told by the script, says so once and remembers it.
  qputenv(RestartFailedVariable, failed.Text().toLatin1());
  const TRestartReport report = TakeRestartReport();
  EXPECT_FALSE(qEnvironmentVariableIsSet(RestartFailedVariable)) << "no child inherits it";
  ASSERT_TRUE(report.Failed);
  EXPECT_EQ(report.Failed->Version, kNext);
  EXPECT_EQ(report.Failed->Digest, PublishedDigest());
  const QString log = Dir + "/running.log";
  OpenRunLog(log);
  TSelfUpdate restored(*Dm);
  Prepare(restored, exe, kThis);
  EXPECT_EQ(restored.ReportFailedStart(*report.Failed),
            QString("新版本 %1 无法启动，已恢复上一版本").arg(kNext));
  // Its next start finds the same build published: it is not fetched.
  const int fetched = PartsFetched;
  auto again = Update(exe, kThis);
  EXPECT_FALSE(again->CheckForUpdate(true));
  CloseRunLog();
  EXPECT_EQ(PartsFetched, fetched) << "the refused build is not downloaded again";
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_TRUE(TestUi.Infos.isEmpty()) << "no 发现版本 box";
  const QString text = QString::fromUtf8(ReadFileBytes(log));
  EXPECT_EQ(text.count(QString("新版本 %1 无法启动，已恢复上一版本").arg(kNext)), 1)
      << text.toStdString();
  EXPECT_TRUE(text.contains(QString("新版本 %1 已被拒绝过（无法启动），不再下载").arg(kNext)))
      << text.toStdString();

  // A later build is taken as usual, and passes its trial.
  const QByteArray good = "#!/bin/sh\necho \"new $*\" >> \"$(dirname \"$0\")/started with\"\n"
                          "mv -f \"$QINGHE_UPDATE_TRIAL\" \"$QINGHE_UPDATE_INSTALL\"\nexit 0\n";
  const QString later = QDateTime::fromString(kNext, "yyyy-MM-dd HH:mm:ss")
                            .addSecs(1)
                            .toString("yyyy-MM-dd HH:mm:ss");
  const QString published = Publish(good, later);
  const auto [taken, goodRun] = updateAndRestart(1);
  EXPECT_EQ(taken.Version, later);
  EXPECT_EQ(goodRun, QStringList{"new --skip-upgrade --full-screen"});
  EXPECT_EQ(ReadFileBytes(exe), ReadFileBytes(published)) << "the signed build replaced the old one";
}

}  // namespace

// ------------------------------------------------- a copy it cannot replace

// A copy replaces only its executable: a build of other libraries would
// leave a program that cannot start beside the ones installed. It is
// refused after the download (the runtime is read from the signed bytes),
// said once in the run log and in the notice for the status line, and
// nothing is replaced or restarted.
TEST_F(TSelfUpdateTest, ABuildOfAnotherRuntimeIsRefusedWithANotice) {
  const QString own = RuntimeFingerprint();
  const QString other = QStringLiteral("qt-6.5.3+dfsg-1: Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll");
  ASSERT_FALSE(own.isEmpty());
  const struct {
    const char* Name;
    QByteArray Records;  // what the published build carries
    QString Needs;       // as the run log names it
  } cases[] = {
      {"another_qt", RuntimeRecord(other), other},
      {"another_set_of_libraries", RuntimeRecord(own + "; openssl-3.0.15-1: libssl-3-x64.dll"),
       own + "; openssl-3.0.15-1: libssl-3-x64.dll"},
      {"no_runtime_named", "", "（未标明）"},
      {"two_runtimes_named", RuntimeRecord(own) + RuntimeRecord(other), "（未标明）"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Observer.Exec("delete from desktop_app_files");
    const QString staged =
        StandInOf(QStringLiteral("staged-%1").arg(++n), RandomBytes(120000) + c.Records, kNext);
    StoreRows(ArchiveOf(staged), kNext);
    const QString exe = StandIn(QStringLiteral("client-%1").arg(n), "old build", kThis, false);
    const QString log = Dir + QStringLiteral("/running-%1.log").arg(n);
    OpenRunLog(log);
    auto u = Update(exe, kThis);
    EXPECT_FALSE(u->CheckForUpdate(true));
    CloseRunLog();
    const QString notice =
        QString("已发布新版本（%1），需要另一套运行库，请管理员用安装程序安装")
            .arg(kNext);
    EXPECT_EQ(u->Notice(), notice);
    const QString text = QString::fromUtf8(ReadFileBytes(log));
    EXPECT_EQ(text.count(notice), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Warning] " + notice + "：本机 " + own + "；新版本 " + c.Needs))
        << text.toStdString();
    EXPECT_TRUE(Started.isEmpty()) << "no restart script";
    EXPECT_EQ(QDir(Dir + QStringLiteral("/client-%1").arg(n)).entryList(QDir::Files),
              QStringList{"qinghe"})
        << "the download is deleted";
    EXPECT_EQ(ReadFileBytes(exe), "old build");
    EXPECT_TRUE(TestUi.Infos.isEmpty()) << "no 发现版本 box: nothing is about to happen";
    EXPECT_TRUE(TestUi.Errors.isEmpty());
    // The next start does not fetch it again, and still says why.
    const int fetched = PartsFetched;
    Dm->NewerVersionFound = false;
    auto next = Update(exe, kThis);
    EXPECT_FALSE(next->CheckForUpdate(true));
    EXPECT_EQ(PartsFetched, fetched);
    EXPECT_EQ(next->Notice(), notice);
  }
  // The same build with this copy's runtime is taken.
  Observer.Exec("delete from desktop_app_files");
  StoreRows(ArchiveOf(StandIn("staged-own", RandomBytes(120000), kNext)), kNext);
  auto u = Update(StandIn("client-own", "old build", kThis, false), kThis);
  EXPECT_TRUE(u->CheckForUpdate(true));
  EXPECT_TRUE(u->Notice().isEmpty());
  EXPECT_EQ(Started.size(), 1);
}

TEST_F(TSelfUpdateTest, ACopyInAFolderItCannotWriteLeavesTheUpdateToTheAdministrator) {
  Publish(RandomBytes(3000), kNext);
  const QString exe = StandIn("installed", RandomBytes(1000), kThis, false);
  const int busyBefore = TestUi.BusyShownCount;
  auto u = Update(exe, kThis);
  QString asked;
  u->CanWriteFolder = [&](const QString& folder) {
    asked = folder;
    return false;
  };
  EXPECT_FALSE(u->CheckForUpdate(true));
  EXPECT_EQ(asked, Dir + "/installed");
  EXPECT_EQ(u->Notice(),
            QString("已发布新版本（%1），本程序所在的文件夹不能写入，请管理员安装新版本").arg(kNext));
  EXPECT_TRUE(Started.isEmpty()) << "no restart script";
  EXPECT_FALSE(QFileInfo::exists(Dir + "/installed/qinghe.newer-999999")) << "nothing downloaded";
  EXPECT_EQ(TestUi.BusyShownCount, busyBefore) << "no download started";
  EXPECT_TRUE(TestUi.Infos.isEmpty()) << "no 发现版本 box: nothing is about to happen";
  EXPECT_EQ(ReadFileBytes(exe).size(), 1000);

  // Where it can write, the same copy updates itself as before.
  auto own = Update(exe, kThis);
  own->CanWriteFolder = [](const QString&) { return true; };
  EXPECT_TRUE(own->CheckForUpdate(true));
  EXPECT_TRUE(own->Notice().isEmpty());
  EXPECT_EQ(Started.size(), 1);
}
