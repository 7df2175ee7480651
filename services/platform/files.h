#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class QFileDevice;
class QSaveFile;

// What the program asks of the file system beyond Qt.

// Writes what an open file holds through to the disk, so that a rename over
// an older file never puts an empty one in its place. False when it fails.
bool SyncToDisk(QFileDevice& file);

// Puts a file written through QSaveFile in place only when all of it is on
// the disk; otherwise cancels, leaving an older file of that name as it was.
// QSaveFile buffers what it is given, and its commit() renames even when its
// own flush fails: on a full disk it would put an empty or cut file in place.
bool CommitWhole(QSaveFile& file);

// Who besides the file's owner and the administrators may touch an open file.
struct TFileExposure {
  bool OthersCanWrite = false;
  bool OthersCanRead = false;
};
TFileExposure ExposureOf(QFileDevice& file);

// Opens the run log for writing by this process alone (others may still read
// it) and empties it, creating it when missing. A file another running copy
// holds is never emptied: nullptr, with heldByAnother set. nullptr also when
// it cannot be opened at all.
std::FILE* OpenLogExclusively(const QString& path, bool& heldByAnother);

// Who besides the administrators controls a file or a folder: its owner when
// that is no administrator, and the accounts and groups that may change it
// (for a folder: put files in it, remove or rename what it holds, or change
// its rights). Administrators are root on Linux; on Windows the
// Administrators group, SYSTEM, TrustedInstaller and the accounts the
// computer's Administrators group holds. Names as the system shows them.
struct TNonAdministrators {
  bool Known = true;  // false when the owner and rights could not be read
  QString Owner;      // empty when an administrator owns it
  QStringList Writers;
};
TNonAdministrators NonAdministratorsOf(const QString& path);
