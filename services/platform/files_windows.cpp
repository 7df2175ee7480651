#include "services/platform/files.h"

#include <QFileDevice>
#include <QFileInfo>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Makes QFileInfo::permissions() read the access lists of NTFS: "others"
// is then the Everyone group.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;

bool SyncToDisk(QFileDevice& file) {
  const intptr_t h = _get_osfhandle(file.handle());
  return h != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(h));
}

TFileExposure ExposureOf(QFileDevice& file) {
  const QString path = file.fileName();
  ++qt_ntfs_permission_lookup;
  const QFileDevice::Permissions p = QFileInfo(path).permissions();
  --qt_ntfs_permission_lookup;
  TFileExposure e;
  e.OthersCanWrite = p & QFileDevice::WriteOther;
  e.OthersCanRead = p & QFileDevice::ReadOther;
  return e;
}

std::FILE* OpenLogExclusively(const QString& path, bool& heldByAnother) {
  heldByAnother = false;
  // Others may read the log while the program runs, but not write it; a
  // copy that already holds it keeps it, untouched.
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    heldByAnother = GetLastError() == ERROR_SHARING_VIOLATION;
    return nullptr;
  }
  if (!SetEndOfFile(h)) {
    CloseHandle(h);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) _close(fd);
  return f;
}
