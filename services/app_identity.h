#pragma once

#include <QString>

extern const QString VendorName;       // "澜岳实业有限公司"
extern const QString ApplicationName;  // "青禾"

// The per-user configuration folder, ending with '/': the generic data
// location ($XDG_DATA_HOME, else ~/.local/share) + vendor + application, or the
// executable's folder when the system names no such location. Computed and
// created (silently) by InitAppConfigDir; the same text for the whole run.
QString AppConfigDir();
void InitAppConfigDir();
