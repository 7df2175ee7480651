#pragma once

#include <QString>
#include <QStringList>

// The system's resolver, the same call on every system.

// What a look-up of a host name found.
struct THostAddresses {
  enum TResult {
    Found,     // Addresses holds one or more
    NotFound,  // the name does not exist, or has no address
    NoAnswer,  // the name servers failed or did not answer in the resolver's time
  };
  TResult Result = NotFound;
  // IPv4 and IPv6 addresses as text, in the order the resolver gives them
  // (its rules of preference), each once.
  QStringList Addresses;
};

// Whether text is an IPv4 or IPv6 address itself, which names no host to
// look up.
bool IsNumericHost(const QString& text);

// The addresses a host name has now. Blocks for as long as the resolver
// takes (with name servers that do not answer, many seconds): callers that
// must not wait that long call it on a thread of its own. Empty text, a
// numeric address and text with a NUL in it are NotFound.
THostAddresses LookUpHost(const QString& name);
