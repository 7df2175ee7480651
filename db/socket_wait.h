#pragma once

#include <mysql.h>

// Waits until the client's socket can be read (forRead) or written, or until
// timeoutMs milliseconds have passed (negative: no limit). Returns as poll()
// does: above 0 ready, 0 timed out, below 0 an error. One source file per
// platform, chosen by the build.
int WaitForSocket(my_socket socket, bool forRead, int timeoutMs);
