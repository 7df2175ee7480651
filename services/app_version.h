#pragma once

#include <QDateTime>
#include <QString>

// The build's version stamp, "yyyy-mm-dd hh:nn:ss" (with " DEBUG" appended in
// a Debug build): shown in the caption and compared, as text, with the
// published build. Defined once, in services/app_version.cpp.in, from the
// CMake cache variable APP_VERSION; a release stamps it with its build time.
extern const char APP_VERSION[];
// The stamp of a build that was given none: a development build.
extern const char DEVELOPMENT_STAMP[];

// The caption's version part: "版本：<stamp>" for a stamped build; a
// development build says that it is one and when it was built, since its
// stamp is the same for every such build.
QString CaptionVersion(const QString& stamp, const QDateTime& builtAt);

// Versions compare as text, byte by byte (for yyyy-mm-dd hh:nn:ss that is
// date order); an empty version sorts before every other.
inline bool VersionSortsAfter(const QString& a, const QString& b) {
  return a.toUtf8() > b.toUtf8();
}
