#include "app/close_on_terminate.h"

// Windows sends the window its own close request at a logout.
void CloseOnTerminateRequest(QWidget*) {}
