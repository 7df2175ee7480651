#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

class QFile;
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
// The group of the file is a notion of Linux; on Windows every group other
// than the administrators counts among the others.
struct TFileExposure {
  bool OthersCanWrite = false;
  bool OthersCanRead = false;
  bool GroupCanWrite = false;
};
TFileExposure ExposureOf(QFileDevice& file);

// Opens the existing file named by file.fileName() for reading, as a small
// settings file: what is not a regular file (a FIFO, a device, a folder) is
// refused before anything is read and without waiting for a FIFO's writer,
// and so is a file larger than maxBytes. Only when Opened is file open; on
// Failed, error holds the system's reason.
enum class TSettingsFileOpen { Opened, NotRegular, TooLarge, Failed };
TSettingsFileOpen OpenSettingsFile(QFile& file, qint64 maxBytes, QString& error);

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
