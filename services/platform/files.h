#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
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

// An exclusive lock held through a file of its own, which is made when
// missing and never removed (removing it would let two copies each lock a
// file of that name). The system drops the lock with the process, so a copy
// that dies leaves none; taking it writes nothing to the disk, so it never
// waits behind another file's flush. Two objects of one process exclude each
// other as two processes do. Unlocked when the object goes.
class TFileLock {
 public:
  explicit TFileLock(QString path);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  // Waits up to timeoutMs for it; false when another holds it all that time
  // (HeldByAnother) or the file cannot be had.
  bool TryLock(int timeoutMs);
  bool HeldByAnother() const { return FHeldByAnother; }

 private:
  QString FPath;
  intptr_t FHandle = -1;
  bool FHeldByAnother = false;
};

// Renames `from` to `to` in one step, replacing a file at `to`: at every
// instant `to` is the old file or the new one. A program that runs may move
// its own file (Windows allows that, though not deleting it). False, with the
// system's reason, when it cannot.
bool RenameOver(const QString& from, const QString& to, QString* error);

// What tells one file apart from every other on its disk (device and
// inode; volume and file index), for an open file: a file put in the place
// of another under its name has another identity. Empty when unknown.
QByteArray FileIdentity(QFileDevice& file);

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
