#include "services/platform/uptime.h"

#include <windows.h>

// Counts on through sleep and hibernation, as CLOCK_BOOTTIME does.
int64_t MillisecondsSinceBoot() { return int64_t(GetTickCount64()); }
