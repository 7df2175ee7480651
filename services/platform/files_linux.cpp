#include "services/platform/files.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileDevice>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool SyncToDisk(QFileDevice& file) { return ::fsync(file.handle()) == 0; }

TFileLock::TFileLock(QString path) : FPath(std::move(path)) {}

TFileLock::~TFileLock() {
  if (FHandle >= 0) ::close(int(FHandle));  // and with it the lock
}

bool TFileLock::TryLock(int timeoutMs) {
  FHeldByAnother = false;
  if (FHandle < 0)
    FHandle = ::open(QFile::encodeName(FPath).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (FHandle < 0) return false;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (::flock(int(FHandle), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited.elapsed() >= timeoutMs) {
      FHeldByAnother = true;
      return false;
    }
    ::usleep(2000);
  }
}

bool RenameOver(const QString& from, const QString& to, QString* error) {
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
    return true;
  *error = qt_error_string(errno);
  return false;
}

QByteArray FileIdentity(QFileDevice& file) {
  struct stat st {};
  if (::fstat(file.handle(), &st) != 0) return {};
  return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

TFileExposure ExposureOf(QFileDevice& file) {
  // The mode of the file that was opened, not of whatever is at its path now.
  struct stat st {};
  TFileExposure e;
  if (::fstat(file.handle(), &st) == 0) {
    e.OthersCanWrite = st.st_mode & S_IWOTH;
    e.OthersCanRead = st.st_mode & S_IROTH;
    e.GroupCanWrite = st.st_mode & S_IWGRP;
  }
  return e;
}

TSettingsFileOpen OpenSettingsFile(QFile& file, qint64 maxBytes, QString& error) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer; O_NOCTTY keeps a
  // terminal device from becoming the program's.
  const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = qt_error_string(errno);
    return TSettingsFileOpen::Failed;
  }
  struct stat st {};
  TSettingsFileOpen result = TSettingsFileOpen::Opened;
  if (::fstat(fd, &st) != 0) {
    error = qt_error_string(errno);
    result = TSettingsFileOpen::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    result = TSettingsFileOpen::NotRegular;
  } else if (st.st_size > maxBytes) {
    result = TSettingsFileOpen::TooLarge;
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      error = file.errorString();
      result = TSettingsFileOpen::Failed;
    } else {
      return result;
    }
  }
  ::close(fd);
  return result;
}

std::FILE* OpenLogExclusively(const QString& path, bool& heldByAnother) {
  heldByAnother = false;
  // Opened without truncating first: another running copy that holds the
  // log must not lose it. The exclusive lock plays the part of a share mode
  // that lets others read but not write.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) ::close(fd);
  return f;
}

TNonAdministrators NonAdministratorsOf(const QString& path) {
  TNonAdministrators n;
  struct stat st {};
  // What a read would open: through a link, the file it points at.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    n.Known = false;
    return n;
  }
  if (st.st_uid != 0) {
    const passwd* pw = ::getpwuid(st.st_uid);
    n.Owner = pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("uid %1").arg(st.st_uid);
  }
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) {
    const group* gr = ::getgrgid(st.st_gid);
    n.Writers << QStringLiteral("组 %1").arg(gr ? QString::fromLocal8Bit(gr->gr_name)
                                               : QString::number(st.st_gid));
  }
  if (st.st_mode & S_IWOTH) n.Writers << QStringLiteral("所有用户");
  return n;
}
