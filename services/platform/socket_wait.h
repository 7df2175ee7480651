#pragma once

#include <cstdint>

// Waits until a connected socket (the system's handle: a file descriptor,
// or a SOCKET on Windows) can be read (forRead) or written, or until
// timeoutMs milliseconds have passed (negative: no limit). Returns as poll()
// does: above 0 ready, 0 timed out, below 0 an error.
int WaitForSocket(std::intptr_t socket, bool forRead, int timeoutMs);
