#pragma once

#include <QString>
#include <QStringList>

// An option counts when it is given as -name or --name.
bool HasOption(const QString& name);
bool HasOption(const QStringList& arguments, const QString& name);

// The informational options, answered before any window system is touched
// (a packager or an administrator types them first, often without a
// display): "help" prints the usage, "version" the version stamp, both on
// standard output. Returns the exit code when one of them was given, or -1
// when the program is to start.
int AnswerInfoOption(int argc, char** argv);
// The usage text of the program.
QString UsageText();
