#pragma once

#include <QByteArray>
#include <QString>

// The build's runtime: the shared libraries the program runs on and where
// they come from (on Windows every DLL and plugin of the program folder,
// with its library and Debian version; on Linux the sonames with the
// versions built against), fixed at build time (cmake/runtime.cmake). A copy
// that updates itself replaces only its executable, so a build of another
// runtime would leave a program that cannot start: such a build is refused.
//
// The executable carries the text in a record "QINGHE-RUNTIME{...}" among its
// bytes, which the build's signature covers. Defined once, in
// services/app_runtime.cpp.in.
extern const char APP_RUNTIME_RECORD[];

// This build's runtime text.
QString RuntimeFingerprint();

// The runtime text an executable file carries; empty when it carries none,
// or records that disagree, or cannot be read.
QString RuntimeFingerprintOf(const QString& executable);

// The record of a runtime text, as an executable carries it (tests make
// builds of other runtimes with it).
QByteArray RuntimeRecord(const QString& fingerprint);
