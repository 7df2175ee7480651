#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <windows.h>

// The owner and access list of a file or folder read for one question: who
// besides the administrators may change it. Kept apart from the file system
// so that the descriptors a non-administrator leaves behind can be checked
// where the file system cannot store them (Wine keeps neither owners nor
// access lists).

// The SIDs, in S-1-... form, of a non-administrator owner (empty when an
// administrator owns it) and of those others that an entry of the access
// list allows to change the object. No access list at all lets everybody
// ("S-1-1-0") do everything.
struct TAccessHolders {
  QString Owner;
  QStringList Writers;
};

// True for the Administrators group, SYSTEM and TrustedInstaller.
bool IsAdministratorSid(PSID sid);

// `isAdministrator` decides for every other SID (by default: whether the
// computer's Administrators group holds it).
TAccessHolders NonAdministratorHolders(PSECURITY_DESCRIPTOR descriptor,
                                       const std::function<bool(PSID)>& isAdministrator);
