#include "update/self_update.h"

#include "db/client_wait.h"
#include "db/data_module.h"
#include "services/app_identity.h"
#include "services/app_runtime.h"
#include "services/app_version.h"
#include "services/command_line.h"
#include "services/errors.h"
#include "services/progress_form.h"
#include "services/run_log.h"
#include "services/scope_exit.h"
#include "services/site_settings.h"
#include "services/ui_seam.h"
#include "update/build_signature.h"
#include "update/platform/restart_script.h"
#include "update/update_package.h"
#include "update/update_trial.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
const QString kCountParts = QStringLiteral(
    "select count(*) from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS");
const QString kSelectParts = QStringLiteral(
    "select file_data from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS "
    "order by part_no");
// The size and digest of each part, computed by the server: what a copy
// knows of a build before it fetches it. (MySQL without TLS support gives
// NULL for SHA2; the sizes are then all there is.)
const QString kPartDigests = QStringLiteral(
    "select length(file_data), sha2(file_data, 256) from desktop_app_files "
    "where app_name=:APP_NAME and target_OS=:TARGET_OS order by part_no");
const QString kRemoveBuild = QStringLiteral(
    "delete from desktop_app_files where app_name=:APP_NAME and target_OS=:TARGET_OS");
const QString kStorePart = QStringLiteral(
    "insert into desktop_app_files(app_name, target_OS, app_ver, part_no, file_data) "
    "values(:APP_NAME, :TARGET_OS, :APP_VER, :PART_NO, UNHEX(:FILE_DATA))");

void SetBuildKey(TSqlQuery& q, const QString& sql) {
  q.SetSQL(sql);
  q.ParamByName("APP_NAME").SetAsString(ApplicationName);
  q.ParamByName("TARGET_OS").SetAsString(TargetOS);
}

// How often a download serves the window's events while rows keep coming.
constexpr qint64 kServeEveryMs = 100;

const QString kDownloadCancelled = QStringLiteral("程序关闭，已中止下载新版本");

QString RuntimeNotice(const QString& version) {
  return QStringLiteral("已发布新版本（%1），需要另一套运行库，请管理员用安装程序安装").arg(version);
}

// Waits until a second has passed since `start`, serving window events.
void WaitOneSecondSince(const QElapsedTimer& start) {
  while (start.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace

TSelfUpdate::TSelfUpdate(TfmDM& dm)
    : Version(QString::fromLatin1(APP_VERSION)),
      Runtime(RuntimeFingerprint()),
      ExecutablePath(QCoreApplication::applicationFilePath()),
      Arguments(QCoreApplication::arguments()),
      ProcessId(QCoreApplication::applicationPid()),
      StartScript(&StartRestartScript),
      CanWriteFolder(&FolderAcceptsFiles),
      FDM(dm) {}

bool TSelfUpdate::CheckForUpdate(bool quiet) {
  bool result = false;
  FNotice.clear();
  TOnExit hide([] {
    if (fmProgress) fmProgress->HideProgress();
  });
  QString published;
  if (!FDM.NewerVersionFound) {
    if (!quiet) fmProgress->ShowProgress(QStringLiteral("检查更新..."), false);
    QElapsedTimer start;
    start.start();
    published = FDM.GetPublishedVersion();
    if (!quiet) WaitOneSecondSince(start);
    FDM.NewerVersionFound = VersionSortsAfter(published, Version);
  }
  const QString folder = QFileInfo(ExecutablePath).absolutePath();
  if (FDM.NewerVersionFound && !CanWriteFolder(folder)) {
    // An installed copy (a package in a system folder): replacing it is the
    // administrator's job; downloading would only fail at the end.
    FNotice = QStringLiteral("已发布新版本%1，本程序所在的文件夹不能写入，请管理员安装新版本")
                  .arg(published.isEmpty() ? QString() : QStringLiteral("（%1）").arg(published));
    LogWarning(FNotice + QStringLiteral("：") + folder);
    return false;
  }
  if (FDM.NewerVersionFound) {
    if (!quiet) fmProgress->ShowProgress(QStringLiteral("发现新版本，正在更新..."), true);
    const QString newExecutable = DownloadNewVersion(fmProgress);
    if (newExecutable.isEmpty()) return false;
    // The build fetched is the one published when the download ran, which
    // may differ from the one the check saw; it must still be newer, or a
    // copy could replace itself with an older build.
    if (!VersionSortsAfter(FDownloaded.Version, Version)) {
      LogWarning(QStringLiteral("下载的版本不比当前版本新，未更新：%1").arg(FDownloaded.Version));
      QFile::remove(newExecutable);
      return false;
    }
    if (!VerifyNewExecutable(newExecutable)) {
      // Without a key of the site nothing verifies: once a key is given,
      // the same build is worth fetching again (the key is in the scope).
      Refuse(FDownloaded, TRefusal::Signature);
      return false;
    }
    // Only the executable is replaced: a build of other libraries (a newer
    // Qt or Connector/C, another set of DLLs) would leave a program that
    // cannot start, and so can never update itself again.
    const QString needs = RuntimeFingerprintOf(newExecutable);
    if (needs != Runtime) {
      QFile::remove(newExecutable);
      FNotice = RuntimeNotice(FDownloaded.Version);
      LogWarning(FNotice +
                 QStringLiteral("：本机 %1；新版本 %2")
                     .arg(Runtime, needs.isEmpty() ? QStringLiteral("（未标明）") : needs));
      Refuse(FDownloaded, TRefusal::Runtime);
      return false;
    }
    QElapsedTimer start;
    start.start();
    if (!quiet) {
      fmProgress->ShowProgress(QStringLiteral("启动新版本..."), false);
      WaitOneSecondSince(start);
    } else {
      Ui().ShowInfo(QStringLiteral("发现版本，现在更新"));
    }
    ReplaceAndRestart(newExecutable);
    result = true;
  } else if (!quiet) {
    QElapsedTimer start;
    start.start();
    fmProgress->ShowProgress(QStringLiteral("已经是最新版本，正在启动..."), false);
    WaitOneSecondSince(start);
  }
  return result;
}

QString TSelfUpdate::NewExecutablePath() const {
  return FileOfThisCopy(ExecutablePath, QStringLiteral(".newer"), ProcessId);
}

QByteArray TSelfUpdate::RefusalScope() const {
  return TRefusedBuilds::Scope(ExecutablePath, SiteSettings().UpdatePublicKey, Runtime);
}

void TSelfUpdate::Refuse(const TBuildId& build, TRefusal why) {
  TRefusedBuilds(RefusedBuildsFile).Add(RefusalScope(), build, why);
}

QString TSelfUpdate::ReportFailedStart(const TBuildId& build) {
  const QString text = FailedToStartText(build);
  LogWarning(text);
  Refuse(build, TRefusal::FailedToStart);
  return text;
}

TBuildId TSelfUpdate::PublishedRows(TTransactionQuery& q) {
  TBuildId build;
  build.Size = 0;
  TBuildDigest digest;
  bool digestKnown = true;
  SetBuildKey(q, kPartDigests);
  q.Open();
  while (!q.Eof()) {
    build.Size += q.Fields(0).AsLargeInt();
    const QByteArray hex = q.Fields(1).AsBytes();
    if (q.Fields(1).IsNull() || hex.size() != 64) digestKnown = false;
    digest.AddPartDigest(QByteArray::fromHex(hex));
    q.Next();
  }
  q.CloseAndForgetFields();
  if (digestKnown) build.Digest = digest.Result();
  return build;
}

QString TSelfUpdate::DownloadNewVersion(TfmProgress* progress) {
  if (Ui().BusyCursorShowing()) return QString();
  TBusyCursor busy;
  const QString newExecutable = NewExecutablePath();
  const QString archive =
      SiblingPath(ExecutablePath, QStringLiteral(".newer-%1.zip").arg(ProcessId));
  TOnExit removeArchive([&] { QFile::remove(archive); });
  FDownloaded = TBuildId();
  qint64 received = 0;
  {
    std::unique_ptr<TSqlTransaction> tr = NewTransaction(FDM.CurrentAppDB());
    std::unique_ptr<TTransactionQuery> q = FDM.NewAppQuery(tr.get());
    q->SetReadOnly(true);
    q->SetUniDirectional(true);
    SetBuildKey(*q, kCountParts);
    q->Open();
    const qint64 total = q->Fields(0).AsLargeInt();
    q->CloseAndForgetFields();
    if (total > (MaxBuildSize + UploadPartSize - 1) / UploadPartSize) throw BuildTooLarge();
    if (OnPartsCounted) OnPartsCounted();
    // The version is read in the same transaction as the parts, so the
    // signature is checked against the version of the bytes fetched.
    const QString version = FDM.GetPublishedVersion(tr.get());
    // What the rows say of the build before a byte of it is fetched: a
    // build too large, or one this copy has refused, is not downloaded.
    TBuildId published = PublishedRows(*q);
    published.Version = version;
    FDownloaded = published;
    if (const std::optional<TRefusal> why =
            TRefusedBuilds(RefusedBuildsFile).Find(RefusalScope(), published)) {
      LogInfo(QStringLiteral("新版本 %1 已被拒绝过（%2），不再下载")
                  .arg(version, TRefusedBuilds::Reason(*why)));
      if (*why == TRefusal::Runtime) FNotice = RuntimeNotice(version);
      return QString();
    }
    if (published.Size > MaxBuildSize) {
      Refuse(published, TRefusal::TooLarge);
      throw BuildTooLarge();
    }

    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(archive, file.errorString()));
    SetBuildKey(*q, kSelectParts);
    q->Open();
    if (progress) progress->SetProgress(0);
    TBuildDigest digest;
    QElapsedTimer served;
    served.start();
    qint64 count = 0;
    while (!q->Eof()) {
      const QByteArray part = q->Fields(0).AsBytes();
      if (file.write(part) != part.size())
        throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(archive, file.errorString()));
      digest.AddPart(part);
      // The count read first may be out of date (a publish in between).
      if (file.pos() > MaxBuildSize) throw BuildTooLarge();
      ++count;
      // A build published between the two statements leaves no sensible
      // divisor; the bar then simply stays where it is.
      if (progress && total > 0)
        progress->SetProgress(int(std::min<qint64>(count * 100 / total, 100)));
      // Rows that keep coming leave the client no wait to serve the window
      // in: a close request is heard here, and ends the download.
      if (served.elapsed() >= kServeEveryMs) {
        TClientWait::Serve(kDownloadCancelled);
        served.restart();
      }
      q->Next();
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
      throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(archive, file.errorString()));
    FDownloaded.Size = file.pos();
    FDownloaded.Digest = digest.Result();
    file.close();
    tr->Commit();
    received = count;
  }
  // No part at all (the build was withdrawn after the keep-alive saw it):
  // an empty file is no archive, and there is nothing to unpack.
  if (received > 0 && UnzipFirstEntry(archive, newExecutable, MaxBuildSize)) {
    FDM.UnzipTarget = newExecutable;
    // Moved over the running program without its execute permission, the
    // new build would leave nothing that starts.
    if (!SetPermissions(newExecutable, QFile::permissions(ExecutablePath) | QFile::ExeOwner)) {
      QFile::remove(newExecutable);
      throw EQingheError(QStringLiteral("无法设置新版本的执行权限：%1").arg(newExecutable));
    }
  }
  // A close heard during the unpacking keeps the installed program.
  TClientWait::Serve(kDownloadCancelled);
  return newExecutable;
}

bool TSelfUpdate::VerifyNewExecutable(const QString& path) {
  const QByteArray key = QByteArray::fromHex(SiteSettings().UpdatePublicKey.toLatin1());
  if (TBuildSignature::Verify(path, key, TargetOS, FDownloaded.Version)) return true;
  LogWarning(QStringLiteral("新版本没有有效的签名，未更新：%1").arg(FDownloaded.Version));
  QFile::remove(path);
  return false;
}

EQingheError TSelfUpdate::BuildTooLarge() const {
  return EQingheError(QStringLiteral("发布的新版本超过 %1 MB，不予更新").arg(MaxBuildSize >> 20));
}

void TSelfUpdate::ReplaceAndRestart(const QString& newExecutable) {
  const QString script = RestartScriptPath(ExecutablePath, ProcessId);
  TRestartPlan plan;
  plan.Pid = ProcessId;
  plan.NewExecutable = newExecutable;
  plan.Executable = ExecutablePath;
  plan.FailedBuild = FDownloaded.Text();
  plan.FullScreen = HasOption(Arguments, QStringLiteral("full-screen"));
  plan.TrialMs = TUpdateTrial::ShowWithinMs + TUpdateTrial::PassAfterMs;
  WriteRestartScript(script, RestartScriptText(plan));
  StartScript(script);
}

void TSelfUpdate::PublishBuild() {
  if (Ui().BusyCursorShowing()) return;
  if (Version.contains(QStringLiteral("DEBUG"))) {
    Ui().ShowError(QStringLiteral("版本号不正确，需要Rebuild后才能上传"));
    return;
  }
  // Every copy refuses a build without the site's signature; publishing one
  // would only make them all download it in vain.
  const QByteArray key = QByteArray::fromHex(SiteSettings().UpdatePublicKey.toLatin1());
  if (!TBuildSignature::Verify(ExecutablePath, key, TargetOS, Version)) {
    Ui().ShowError(QStringLiteral("程序没有有效的签名，不能上传"));
    return;
  }
  TBusyCursor busy;
  const QString archive = ZipExecutable(ExecutablePath);
  TOnExit cleanup([&] {
    QFile::remove(archive);
    if (fmProgress && fmProgress->isVisible()) fmProgress->HideProgress();
  });
  QFile in(archive);
  if (!in.open(QIODevice::ReadOnly))
    throw EQingheError(QStringLiteral("无法读取 %1：%2").arg(archive, in.errorString()));
  const qint64 size = in.size();
  std::unique_ptr<TSqlTransaction> tr = NewTransaction(FDM.CurrentAppDB());
  std::unique_ptr<TTransactionQuery> q = FDM.NewAppQuery(tr.get());
  fmProgress->ShowProgress(QStringLiteral("正在上传..."), true);
  try {
    SetBuildKey(*q, kRemoveBuild);
    q->ExecSQL();
    q->CloseAndForgetFields();
    SetBuildKey(*q, kStorePart);
    q->ParamByName("APP_VER").SetAsString(Version);
    QByteArray buffer(UploadPartSize, Qt::Uninitialized);
    for (int part = 0;; ++part) {
      const qint64 n = in.read(buffer.data(), UploadPartSize);
      if (n < 0)
        throw EQingheError(QStringLiteral("无法读取 %1：%2").arg(archive, in.errorString()));
      if (n == 0) break;
      q->ParamByName("PART_NO").SetAsInteger(part);
      q->ParamByName("FILE_DATA").SetAsString(BytesToHex(buffer.constData(), n));
      q->ExecSQL();
      fmProgress->SetProgress(size > 0 ? int(in.pos() * 100 / size) : 100);
    }
    tr->Commit();
  } catch (...) {
    // A partly stored build must never become visible: the removal and the
    // parts stored so far go back together. When the connection itself is
    // gone the server has already rolled back, and the caller must learn of
    // the first error, not of the failed ROLLBACK.
    try {
      q.reset();
      if (tr->Active()) tr->Rollback();
    } catch (const std::exception& e) {
      LogError(QStringLiteral("上传失败后回滚失败：%1").arg(ErrorText(e)));
    }
    throw;
  }
  fmProgress->HideProgress();
  Ui().ShowInfo(QStringLiteral("上传成功"));
}
