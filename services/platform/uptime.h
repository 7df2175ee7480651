#pragma once

#include <cstdint>

// Milliseconds since the computer started, time asleep included: the part
// of a transaction's name that tells transactions of one connection apart.
int64_t MillisecondsSinceBoot();
