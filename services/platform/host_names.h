#pragma once

#include <QString>

// The IPv4 address a host name resolves to at this moment, through the
// system's resolver, in dotted form; empty text for a name that does not
// resolve and for a numeric address (which names no host to resolve).
QString ResolveIPv4(const QString& name);
