#pragma once

#include "db/database_error.h"

#include <QString>

// A short explanation, in the operator's language, of what the client's or
// the server's error means, to stand before their own English (which stays
// for the administrator): the common failures of a connect, a lost or
// silent server, a full server, a missing database or table, a lock. Empty
// when the code says nothing the failure's own text does not.
QString ExplainDbError(TDbFailure failure, unsigned code);

// The server refused a connection because its limit of connections, or the
// account's, is full (1040, 1203): an outage that heals when another desk
// lets go, not a setting of this desk.
bool IsServerFull(unsigned code);
