#pragma once

#include <QString>

extern const QString VendorName;       // "澜岳实业有限公司"
extern const QString ApplicationName;  // "青禾"
// The platform a published build is for: "WIN32" names Windows whatever
// the bitness (this build of it is x86-64), "LINUX64" Linux x86-64. Copies
// only ever fetch builds of their own platform.
extern const QString TargetOS;

// The per-user configuration folder, ending with '/': the local
// application-data folder (%LOCALAPPDATA% on Windows; $XDG_DATA_HOME, else
// ~/.local/share on Linux) + vendor + application, or the executable's folder
// when the system names no such location. Computed and
// created (silently) by InitAppConfigDir; the same text for the whole run.
QString AppConfigDir();
void InitAppConfigDir();
