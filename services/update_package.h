#pragma once

#include <QByteArray>
#include <QString>

// The files of a published build: the executable packed as a ZIP archive of
// one entry, cut into parts that travel as upper-case hexadecimal text.

// Bytes as upper-case hexadecimal, two digits per byte, high half first.
QString BytesToHex(const char* buffer, qsizetype count);

// Writes an archive beside `path` (its extension, if any, replaced by ".zip")
// with one entry named by the file name of `path`, deflated, or stored when
// the file does not shrink. Returns the archive path.
QString ZipExecutable(const QString& path);

// Writes the content of the archive's first entry to `target` (created or
// replaced); the entry's own name is never used as a path. Returns false when
// the archive holds no entry (nothing is written). A damaged entry raises
// EQingheError and leaves no target behind.
bool UnzipFirstEntry(const QString& archive, const QString& target);

// name.ext -> name + suffix, in the same folder ("qinghe" -> "qinghe.zip").
QString SiblingPath(const QString& path, const QString& suffix);

// Whether new files can be made in the folder, found by making one (a
// permission bit says nothing of a read-only file system or of root).
bool FolderAcceptsFiles(const QString& folder);
