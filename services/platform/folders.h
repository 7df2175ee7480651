#pragma once

#include <QString>

// The places this system keeps things. Each facility of the platform has one
// header here and one source file per system (_linux.cpp, _windows.cpp),
// chosen by the build; callers never test the system themselves.

// The per-user local (non-roaming) application-data folder, without a
// trailing separator; empty when the system names none.
QString LocalAppDataFolder();

// The site settings shared by every account of the computer.
QString SystemSiteSettingsFile();

// The site file beside a program in that folder, or empty where no such file
// is looked for: on Linux the system's folders of programs (/usr/bin and
// the like), which every package shares and which hold no settings.
QString SiteSettingsBesideProgram(const QString& programFolder);

// Where the restart script is written: TEMP, else TMP, else the system's own
// temporary folder.
QString TemporaryFolder();
