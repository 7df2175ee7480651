// Connecting at start and what follows the connection.
#include "app/main_window.h"

#include <QLabel>

void TfmMain::StartConnection() {}

QString TfmMain::AppDbAddress() const { return QString(); }

void TfmMain::DbConnecting() {}
void TfmMain::DbConnected() {}
void TfmMain::DbConnectFailed() {}
