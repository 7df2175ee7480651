#include "services/platform/terminate_request.h"

// Windows sends the program's windows their own close request at a logout.
void OnTerminateRequest(QObject*, std::function<void()>) {}
