#pragma once

#include <QString>

// The name of the account this program runs as, as the system knows it
// ("operator", or on Windows the account's user name); empty when the system
// cannot say.
QString CurrentAccountName();
