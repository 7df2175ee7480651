#pragma once

#include <QString>

#include <cstdio>

class QFileDevice;

// What the program asks of the file system beyond Qt.

// Writes what an open file holds through to the disk, so that a rename over
// an older file never puts an empty one in its place. False when it fails.
bool SyncToDisk(QFileDevice& file);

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
