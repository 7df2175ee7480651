#pragma once

#include "services/errors.h"
#include "update/refused_builds.h"
#include "update/update_package.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

class TfmDM;
class TfmProgress;
class TTransactionQuery;

// Builds of the program travel through the application database: an
// administrator publishes the running build (packed, cut into parts of
// 65535 bytes); every other copy compares the published version with its own
// and, when the published one is newer, downloads it, checks its signature,
// and has a small script put it in place and start it again.
//
// Main thread only; works on the data module's AppDB of the main thread.
class TSelfUpdate {
 public:
  static constexpr int UploadPartSize = 65535;

  explicit TSelfUpdate(TfmDM& dm);

  // True when the program is about to be replaced and must end now. Quiet:
  // no progress texts, one information box before the restart.
  bool CheckForUpdate(bool quiet);
  // Path of the new executable beside the running one (name.newer-<process
  // id>, so two copies never share it), or empty text when a download is
  // already under way (busy cursor showing) or the published build is one
  // this copy has refused before (nothing is fetched; Notice may say why).
  // The size and digest of the published rows are checked first; closing
  // the program (its waits cancelled) ends the download within moments.
  QString DownloadNewVersion(TfmProgress* progress);
  // Publishes the running executable as this platform's build.
  void PublishBuild();
  // Writes the restart script and starts it without waiting. The script
  // runs the new build on trial from its download, which takes the
  // installed program's place once it has shown that it starts; otherwise
  // the installed program, untouched, starts again (restart_script.h).
  void ReplaceAndRestart(const QString& newExecutable);
  // The new executable carries a valid signature of the site's update key for
  // the published version; otherwise it is deleted. False also without a key.
  bool VerifyNewExecutable(const QString& path);

  // The running build's version stamp (APP_VERSION), its runtime
  // (RuntimeFingerprint), its executable and arguments; tests point them
  // elsewhere.
  QString Version;
  QString Runtime;
  QString ExecutablePath;
  QStringList Arguments;
  qint64 ProcessId;
  // Starts the script; the default (StartRestartScript) runs it detached and
  // hidden and raises EQingheError when it cannot be started (the program
  // must then go on).
  std::function<void(const QString& scriptPath)> StartScript;
  // Called by DownloadNewVersion between counting the parts and reading
  // them; a test stores a build there as a concurrent publish would.
  std::function<void()> OnPartsCounted;
  // Whether the executable's folder takes new files (FolderAcceptsFiles); an
  // installed copy in a folder the operator cannot write leaves the update
  // to the administrator.
  std::function<bool(const QString& folder)> CanWriteFolder;

  // What the last CheckForUpdate has to tell the operator beside its result
  // (a published build this copy cannot install itself: its folder cannot be
  // written, or the build needs other libraries), or empty text.
  const QString& Notice() const { return FNotice; }
  // Gives the new executable its permissions; a test makes it fail, which
  // the file system of a test run never does for root.
  std::function<bool(const QString& path, QFileDevice::Permissions)> SetPermissions =
      [](const QString& path, QFileDevice::Permissions p) {
        return QFile::setPermissions(path, p);
      };
  // The most a download may write, packed or unpacked (see MaxBuildSize).
  qint64 MaxBuildSize = ::MaxBuildSize;
  // Where this copy remembers the builds it refused.
  QString RefusedBuildsFile = TRefusedBuilds::DefaultFileName();

  // The version of the build the last download fetched (read in the same
  // transaction as its parts); empty when nothing was published.
  const QString& DownloadedVersion() const { return FDownloaded.Version; }
  // That build's identity: its version, and the digest and size of what
  // was fetched (before the download: of the published rows).
  const TBuildId& DownloadedBuild() const { return FDownloaded; }

  // Remembers that this copy will not take the build.
  void Refuse(const TBuildId& build, TRefusal why);
  // The previous program is back because the build could not start: said
  // in the run log, remembered; the text for the status line.
  QString ReportFailedStart(const TBuildId& build);

  // The download of this copy beside the executable.
  QString NewExecutablePath() const;

 private:
  EQingheError BuildTooLarge() const;
  // The published build's size and digest from its rows (the digest empty
  // when the server cannot give SHA2), in the download's transaction.
  TBuildId PublishedRows(TTransactionQuery& q);
  QByteArray RefusalScope() const;

  TfmDM& FDM;
  TBuildId FDownloaded;
  QString FNotice;
};
