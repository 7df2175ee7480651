/*
 * Flushes Qt's buffer before syncing, because a sync misses bytes still buffered.
 */
#include "services/platform/files.h"

#include <QSaveFile>

bool CommitWhole(QSaveFile& file) {
  if (!file.flush() || file.error() != QFileDevice::NoError || !SyncToDisk(file)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
