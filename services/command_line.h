#pragma once

#include "services/platform/display.h"

#include <QString>
#include <QStringList>

#include <functional>

// An option counts when it is given as -name or --name.
bool HasOption(const QString& name);
bool HasOption(const QStringList& arguments, const QString& name);

// What the command line asks for, settled before any window system is
// touched (a packager or an administrator types --help and --version first,
// often without a display):
//   --help, -h       the usage on standard output, exit code 0;
//   --version        "qinghe <stamp> (<platform>)" on standard output, 0;
//   an option the program does not know, or a stray argument: a line that
//                    names it and the usage, on standard error, 2;
//   no display to open the window on: one line on standard error, 1;
//   otherwise the program starts (ExitCode -1, no text).
// The program's options and Qt's own (-platform NAME, -style NAME, ...) are
// known; a Qt option's value is the argument after it.
struct TCommandLineAnswer {
  int ExitCode = -1;
  bool OnStandardError = false;
  QString Text;
};
using TWhyNoDisplay = std::function<QString(const TDisplayChoice&)>;
TCommandLineAnswer AnswerCommandLine(const QStringList& arguments,
                                     const TWhyNoDisplay& whyNoDisplay);
TCommandLineAnswer AnswerCommandLine(const QStringList& arguments);

// The same for main(): prints the answer and returns its exit code, or -1
// when the program is to start.
int AnswerCommandLine(int argc, char** argv);

// Every text of the command line reaches the console through here.
void WriteToConsole(const TCommandLineAnswer& answer);

// The usage text of the program.
QString UsageText();
