#pragma once

#include <QString>
#include <QtGlobal>

// Whether a process of this computer with that id is running (one this
// account may not signal counts too).
bool ProcessRunning(qint64 pid);

// Whether a process of this account runs the program in that file. Windows
// keeps a running program's file from being removed, and says false here.
bool ProgramFileRunning(const QString& path);
