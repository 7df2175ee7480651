#pragma once

#include <QtGlobal>

// Whether a process of this computer with that id is running (one this
// account may not signal counts too).
bool ProcessRunning(qint64 pid);
