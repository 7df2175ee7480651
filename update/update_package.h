#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The files of a published build: the executable packed as a ZIP archive of
// one entry, cut into parts that travel as upper-case hexadecimal text.

// Bytes as upper-case hexadecimal, two digits per byte, high half first.
QString BytesToHex(const char* buffer, qsizetype count);

// Writes an archive beside `path` (its extension, if any, replaced by ".zip")
// with one entry named by the file name of `path`, deflated, or stored when
// the file does not shrink. Returns the archive path.
QString ZipExecutable(const QString& path);

// The most a published build may take, packed or unpacked. A build is tens of
// MB; this leaves room for years of growth, yet a hostile or broken archive
// (a few MB can inflate to gigabytes) can neither fill the disk beside the
// executable nor hold up the start for long before it is refused.
constexpr qint64 MaxBuildSize = qint64(256) << 20;

// Writes the content of the archive's first entry to `target` (created anew:
// whatever was at that path, a link included, is removed first, never written
// through); the entry's own name is never used as a path. Returns false when
// the archive holds no entry (nothing is written). A damaged entry, or one
// that declares or unpacks to more than `maxSize` bytes, raises EQingheError
// and leaves no target behind.
bool UnzipFirstEntry(const QString& archive, const QString& target, qint64 maxSize = MaxBuildSize);

// Removes what a publish, a download or an update killed half-way left
// beside the executable: the upload archive (name.zip); the downloads
// (name.newer-<pid>.zip, name.newer-<pid>[.ext]) of copies that no longer run
// and that no process runs on trial; the previous programs
// (name.previous-<pid>[.ext]) that restart scripts of earlier builds kept;
// and this account's restart scripts left in the temporary folder. Files
// named in `keep` (this run's own trial) stay, and so does what a running
// copy owns.
void RemoveLeftoverUpdateFiles(const QString& executable, const QStringList& keep = {});

// name.ext -> name<what>-<pid>[.ext], in the same folder: the files of one
// copy (".newer", ".previous"), so two copies never share one.
QString FileOfThisCopy(const QString& executable, const QString& what, qint64 pid);

// name.ext -> name + suffix, in the same folder ("qinghe" -> "qinghe.zip").
QString SiblingPath(const QString& path, const QString& suffix);

// Whether new files can be made in the folder, found by making one (a
// permission bit says nothing of a read-only file system or of root).
bool FolderAcceptsFiles(const QString& folder);
