// update_transfer: publishes and downloads a build of the given size through
// TSelfUpdate against a running MariaDB server, and does the same with the
// `mariadb` command-line client on the same rows in the same run.
//
//   update_transfer DB-DIR SIZE-MB WORK-DIR [REPEATS [--slow-link]]
//
// With --slow-link the download is also timed once across a slow link
// (TDelayProxy: 50 ms each way, 4 Mbit/s), with its round trips and connects.
//
// DB-DIR is a folder made by scripts/testdb.sh (port, site.ini, client.cnf);
// its vlk_work must hold the desktop_app_files table. WORK-DIR is emptied and
// used for the files. Prints tab-separated lines
//   figure  ours  peer  ratio
// throughputs in MB/s of the build (ratio ours/peer, higher is better for
// us), peak memory in KiB (ratio ours/peer). The best of REPEATS runs counts.
// "publish" is the whole PublishBuild, packing the executable included;
// "publish_without_packing" subtracts the time ZipExecutable takes for the
// same file, which the client, given the archive, does not spend.
// Exits with 1 when a transfer is not byte-identical.
#include "bench/delay_proxy.h"
#include "db/data_module.h"
#include "services/app_identity.h"
#include "services/progress_form.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"
#include "update/build_signature.h"
#include "update/self_update.h"
#include "update/update_package.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QRandomGenerator>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// Answers the boxes ("上传成功") without a dialog.
class TSilentUi : public TUiSeam {
 public:
  void MessageBox(TBoxKind kind, const QString& text) override {
    if (kind == TBoxKind::Error) std::fprintf(stderr, "error box: %s\n", qPrintable(text));
  }
  bool PrinterSetupDialog(QPrinter&, QWidget*) override { return false; }
  std::unique_ptr<QPrinter> CreatePrinter(const QString&) override { return nullptr; }
  void SetBusyCursor(bool busy) override { FBusy += busy ? 1 : -1; }
  bool BusyCursorShowing() const override { return FBusy > 0; }

 private:
  int FBusy = 0;
};

[[noreturn]] void Fail(const QString& text) {
  std::fprintf(stderr, "update_transfer: %s\n", qPrintable(text));
  std::exit(1);
}

const char* const kVersion = "2031-01-01 00:00:00";

// Random bytes in chunks: the build is never held in memory here either.
void WriteRandomFile(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write " + path);
  QRandomGenerator g(42);
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (qint64 left = size; left > 0;) {
    const qint64 n = std::min<qint64>(left, chunk.size());
    g.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    if (f.write(chunk.constData(), n) != n) Fail("cannot write " + path);
    left -= n;
  }
}

// Streams two files against each other.
bool SameFiles(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
  if (fa.size() != fb.size()) return false;
  for (;;) {
    const QByteArray x = fa.read(1 << 20), y = fb.read(1 << 20);
    if (x != y) return false;
    if (x.isEmpty()) return true;
  }
}

// The client's batch output is the parts, each followed by a line end.
bool ClientOutputMatches(const QString& output, const QString& archive) {
  QFile out(output), zip(archive);
  if (!out.open(QIODevice::ReadOnly) || !zip.open(QIODevice::ReadOnly)) return false;
  for (;;) {
    const QByteArray part = zip.read(TSelfUpdate::UploadPartSize);
    if (part.isEmpty()) return out.atEnd();
    if (out.read(part.size()) != part || out.read(1) != "\n") return false;
  }
}

// Runs `sh -c command` (the client replaces the shell) and returns seconds;
// the child's peak memory in KiB goes to maxRssKiB.
double RunShell(const QString& command, long& maxRssKiB) {
  const QByteArray cmd = command.toUtf8();
  QElapsedTimer t;
  t.start();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.constData(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) Fail("cannot run: " + command);
  const double seconds = t.nsecsElapsed() / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("failed: " + command);
  maxRssKiB = std::max(maxRssKiB, long(usage.ru_maxrss));
  return seconds;
}

long OwnPeakKiB() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

QString ShellQuote(const QString& text) {
  QString q = text;
  q.replace('\'', "'\\''");
  return '\'' + q + '\'';
}

// The statements the client publishes with: the same removal and parts,
// upper-case hex through UNHEX, one transaction.
void WriteClientPublishSql(const QString& archive, const QString& sqlFile) {
  QFile zip(archive), sql(sqlFile);
  if (!zip.open(QIODevice::ReadOnly) || !sql.open(QIODevice::WriteOnly | QIODevice::Truncate))
    Fail("cannot write " + sqlFile);
  const QByteArray key =
      "app_name='" + ApplicationName.toUtf8() + "' and target_OS='" + TargetOS.toUtf8() + "'";
  sql.write("START TRANSACTION;\ndelete from vlk_work.desktop_app_files where " + key + ";\n");
  for (int part = 0;; ++part) {
    const QByteArray bytes = zip.read(TSelfUpdate::UploadPartSize);
    if (bytes.isEmpty()) break;
    sql.write(
        "insert into vlk_work.desktop_app_files(app_name, target_OS, app_ver, part_no, "
        "file_data) values('" +
        ApplicationName.toUtf8() + "', '" + TargetOS.toUtf8() + "', '" + kVersion + "', " +
        QByteArray::number(part) + ", UNHEX('" + bytes.toHex().toUpper() + "'));\n");
  }
  sql.write("COMMIT;\n");
}

void Figure(const QString& name, double ours, double peer) {
  std::printf("%s\t%.1f\t%.1f\t%.2f\n", qPrintable(name), ours, peer, peer > 0 ? ours / peer : 0);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's notes ("does not support raise()") are noise here.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
  });
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) Fail("usage: update_transfer DB-DIR SIZE-MB WORK-DIR [REPEATS]");
  const QString dbDir = QDir(args[1]).absolutePath();
  const int sizeMb = args[2].toInt();
  const QString work = QDir(args[3]).absolutePath();
  const int repeats = args.size() > 4 ? std::max(1, args[4].toInt()) : 3;
  const qint64 size = qint64(sizeMb) << 20;
  const QString label = QString::number(sizeMb) + "MB";

  QDir(work).removeRecursively();
  QDir().mkpath(work + "/publisher");
  QDir().mkpath(work + "/client");

  // A site file with the server's login and a fresh signing key.
  QByteArray secret, publicKey;
  TBuildSignature::NewKeyPair(secret, publicKey);
  {
    QFile in(dbDir + "/site.ini");
    if (!in.open(QIODevice::ReadOnly)) Fail("no site.ini in " + dbDir);
    QByteArray text = in.readAll();
    text.replace("public_key=", "public_key=" + publicKey.toHex());
    QFile out(work + "/site.ini");
    if (!out.open(QIODevice::WriteOnly)) Fail("cannot write site.ini");
    out.write(text);
  }
  qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(work + "/site.ini"));
  ReloadSiteSettings();

  TSilentUi ui;
  SetUi(&ui);
  TfmProgress progress;
  fmProgress = &progress;
  TfmDM dm;
  fmDM = &dm;
  dm.AppDB.HostName = QStringLiteral("127.0.0.1");
  QFile portFile(dbDir + "/port");
  if (!portFile.open(QIODevice::ReadOnly)) Fail("no port file in " + dbDir);
  dm.AppDB.Port = portFile.readAll().trimmed().toInt();
  dm.AppDB.UserName = QStringLiteral("root");
  dm.AppDB.Password = SiteSettings().ServerPassword;
  dm.AppDB.DatabaseName = QStringLiteral("vlk_work");

  const QString exe = work + "/publisher/qinghe";
  WriteRandomFile(exe, size);
  TBuildSignature::Sign(exe, secret, TargetOS, kVersion);
  // The archive PublishBuild makes (the same bytes for the same file).
  const QString expected = work + "/expected.zip";
  // Packing is part of our publish and not of the client's: timed apart
  // (best of the repeats) to show what the transfer alone reaches.
  double zipSeconds = 1e9;
  for (int r = 0; r < repeats; ++r) {
    QFile::remove(expected);
    QElapsedTimer zipTimer;
    zipTimer.start();
    QFile::rename(ZipExecutable(exe), expected);
    zipSeconds = std::min(zipSeconds, zipTimer.nsecsElapsed() / 1e9);
  }
  const double mb = double(QFile(expected).size()) / (1 << 20);

  TSelfUpdate publisher(dm);
  publisher.ExecutablePath = exe;
  publisher.Version = kVersion;
  const QString clientExe = work + "/client/qinghe";
  TSelfUpdate client(dm);
  client.ExecutablePath = clientExe;
  client.Version = QStringLiteral("2020-01-01 00:00:00");

  const QString cnf = ShellQuote(dbDir + "/client.cnf");
  const QString where = QString("app_name='%1' and target_OS='%2'").arg(ApplicationName, TargetOS);
  const QString clientOut = work + "/client.out";
  const QString readCommand =
      QString(
          "exec mariadb --defaults-file=%1 --default-character-set=utf8mb4 --quick -N -B "
          "--raw -e \"select file_data from vlk_work.desktop_app_files where %2 order by "
          "part_no\" > %3")
          .arg(cnf, where, ShellQuote(clientOut));
  const QString sqlFile = work + "/publish.sql";
  WriteClientPublishSql(expected, sqlFile);
  const QString publishCommand =
      QString("exec mariadb --defaults-file=%1 --default-character-set=utf8mb4 < %2")
          .arg(cnf, ShellQuote(sqlFile));

  double oursPublish = 1e9, oursDownload = 1e9, peerPublish = 1e9, peerDownload = 1e9;
  long peerRss = 0;
  try {
    for (int r = 0; r < repeats; ++r) {
      QElapsedTimer t;
      t.start();
      publisher.PublishBuild();
      oursPublish = std::min(oursPublish, t.nsecsElapsed() / 1e9);
      if (publisher.Version != dm.GetPublishedVersion()) Fail("our publish stored nothing");

      peerDownload = std::min(peerDownload, RunShell(readCommand, peerRss));
      if (!ClientOutputMatches(clientOut, expected))
        Fail("the rows we published differ from the archive");
      QFile::remove(clientOut);

      t.restart();
      const QString got = client.DownloadNewVersion(&progress);
      oursDownload = std::min(oursDownload, t.nsecsElapsed() / 1e9);
      if (!SameFiles(got, exe)) Fail("our download differs from the published executable");
      QFile::remove(got);

      peerPublish = std::min(peerPublish, RunShell(publishCommand, peerRss));
      const QString again = client.DownloadNewVersion(&progress);
      if (!SameFiles(again, exe)) Fail("the client's publish differs from the archive");
      QFile::remove(again);
    }
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  }

  Figure("publish_MBps_" + label, mb / oursPublish, mb / peerPublish);
  Figure("publish_without_packing_MBps_" + label, mb / std::max(oursPublish - zipSeconds, 1e-3),
         mb / peerPublish);
  Figure("download_MBps_" + label, mb / oursDownload, mb / peerDownload);
  Figure("peak_rss_KiB_" + label, double(OwnPeakKiB()), double(peerRss));
  if (args.size() > 5 && args[5] == QLatin1String("--slow-link")) {
    TDelayProxy link(uint16_t(dm.AppDB.Port), std::chrono::milliseconds(50), 4000000 / 8);
    dm.AppDB.Close();
    dm.AppDB.Port = link.Port();
    const qint64 trips = link.Turns(), connects = link.Accepted();
    QElapsedTimer t;
    t.start();
    try {
      const QString got = client.DownloadNewVersion(&progress);
      const double seconds = t.nsecsElapsed() / 1e9;
      if (!SameFiles(got, exe)) Fail("the download across the slow link differs");
      QFile::remove(got);
      std::printf("slow_link_download_s_%s\t%.1f\n", qPrintable(label), seconds);
      std::printf("slow_link_download_round_trips_%s\t%lld\n", qPrintable(label),
                  qlonglong(link.Turns() - trips));
      std::printf("slow_link_download_connects_%s\t%lld\n", qPrintable(label),
                  qlonglong(link.Accepted() - connects));
    } catch (const std::exception& e) {
      Fail(QString::fromUtf8(e.what()));
    }
  }
  fmDM = nullptr;
  fmProgress = nullptr;
  SetUi(nullptr);
  return 0;
}
