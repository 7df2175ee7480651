#pragma once

#include "labels/label_entries.h"

// Entries as an operator fills them for machine 12: every line and the
// quality mark on, batch K1234, spec 20D/70D, twist 上S下Z, nylon
// 半光 有光, date 2024-03-01.
TLabelEntries FullEntries();
// The same with every content box cleared.
TLabelEntries NoContentEntries();
