#include "update/self_update.h"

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
    if (!VersionSortsAfter(FDownloadedVersion, Version)) {
      LogWarning(QStringLiteral("下载的版本不比当前版本新，未更新：%1").arg(FDownloadedVersion));
      QFile::remove(newExecutable);
      return false;
    }
    if (!VerifyNewExecutable(newExecutable)) return false;
    // Only the executable is replaced: a build of other libraries (a newer
    // Qt or Connector/C, another set of DLLs) would leave a program that
    // cannot start, and so can never update itself again.
    const QString needs = RuntimeFingerprintOf(newExecutable);
    if (needs != Runtime) {
      QFile::remove(newExecutable);
      FNotice = QStringLiteral("已发布新版本（%1），需要另一套运行库，请管理员用安装程序安装")
                    .arg(FDownloadedVersion);
      LogWarning(FNotice +
                 QStringLiteral("：本机 %1；新版本 %2")
                     .arg(Runtime, needs.isEmpty() ? QStringLiteral("（未标明）") : needs));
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

QString TSelfUpdate::DownloadNewVersion(TfmProgress* progress) {
  if (Ui().BusyCursorShowing()) return QString();
  TBusyCursor busy;
  // name.newer, or name.newer.exe where executables carry their extension.
  const QString extension = QFileInfo(ExecutablePath).suffix();
  const QString newExecutable =
      SiblingPath(ExecutablePath, extension.isEmpty() ? QStringLiteral(".newer")
                                                      : QStringLiteral(".newer.") + extension);
  const QString archive = SiblingPath(ExecutablePath, ".newer.zip");
  TOnExit removeArchive([&] { QFile::remove(archive); });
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
    FDownloadedVersion = FDM.GetPublishedVersion(tr.get());

    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(archive, file.errorString()));
    SetBuildKey(*q, kSelectParts);
    q->Open();
    if (progress) progress->SetProgress(0);
    qint64 count = 0;
    while (!q->Eof()) {
      q->Fields(0).SaveToStream(file);
      // The count read first may be out of date (a publish in between).
      if (file.pos() > MaxBuildSize) throw BuildTooLarge();
      ++count;
      // A build published between the two statements leaves no sensible
      // divisor; the bar then simply stays where it is.
      if (progress && total > 0)
        progress->SetProgress(int(std::min<qint64>(count * 100 / total, 100)));
      q->Next();
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
      throw EQingheError(QStringLiteral("无法写入 %1：%2").arg(archive, file.errorString()));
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
  return newExecutable;
}

bool TSelfUpdate::VerifyNewExecutable(const QString& path) {
  const QByteArray key = QByteArray::fromHex(SiteSettings().UpdatePublicKey.toLatin1());
  if (TBuildSignature::Verify(path, key, TargetOS, FDownloadedVersion)) return true;
  LogWarning(QStringLiteral("新版本没有有效的签名，未更新：%1").arg(FDownloadedVersion));
  QFile::remove(path);
  return false;
}

EQingheError TSelfUpdate::BuildTooLarge() const {
  return EQingheError(QStringLiteral("发布的新版本超过 %1 MB，不予更新").arg(MaxBuildSize >> 20));
}

void TSelfUpdate::ReplaceAndRestart(const QString& newExecutable) {
  const QString script = RestartScriptPath(ExecutablePath);
  WriteRestartScript(script,
                     RestartScriptText(ProcessId, newExecutable, ExecutablePath,
                                       HasOption(Arguments, QStringLiteral("full-screen"))));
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
