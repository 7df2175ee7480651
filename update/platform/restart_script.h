#pragma once

#include <QString>

// The small script that puts a downloaded build in place once the running
// program has ended and starts it again with --skip-upgrade (and
// --full-screen when it was given). A shell script on Linux, a batch file for
// the command interpreter on Windows. Every path is quoted for its
// interpreter, so blanks, Chinese and the interpreter's own special
// characters in a path stay plain text and run nothing.
//
// The new build is on trial until it has shown its window and run a while:
// the script keeps the running program's file as Previous beside it, starts
// the new build with RestartPreviousVariable naming that file, and waits for
// the new build to end. A build that passes removes the file itself (see
// update_trial.h); when the new build ends and the file is still there, the
// build could not start: the script puts the previous program back and
// starts it with RestartFailedVariable set to FailedBuild, so it can say so
// and never take that build again.
struct TRestartPlan {
  qint64 Pid = 0;           // the running program, waited for
  QString NewExecutable;    // the download
  QString Executable;       // the running program's file
  QString Previous;         // where that file is kept during the trial
  QString FailedBuild;      // the new build's identity (letters, digits, '-' only)
  bool FullScreen = false;
};

QString RestartScriptText(const TRestartPlan& plan);

// The names of the environment variables the script hands over.
extern const char RestartPreviousVariable[];  // "QINGHE_UPDATE_PREVIOUS"
extern const char RestartFailedVariable[];    // "QINGHE_UPDATE_FAILED"

// The temporary folder (TEMP, else TMP, else the system's), then the
// executable's name, "-", a random part and the script's extension: a new name
// at every call. On a shared computer a fixed name would let a script left by
// another account (which this one can neither remove nor reuse) block every
// update, and a predictable one invites a planted link.
QString RestartScriptPath(const QString& executable);

// Creates the script as a new file only its owner may run: it never follows a
// link or reuses, nor removes, a file someone else placed at that path.
// Raises EQingheError when it cannot.
void WriteRestartScript(const QString& path, const QString& text);

// Starts the script without a window and without waiting for it; raises
// EQingheError when it cannot be started (the program then goes on).
void StartRestartScript(const QString& path);

// A path as one word of the script's interpreter: for the shell in single
// quotes, an embedded single quote written '\''; for the command interpreter in
// double quotes, with every % doubled (a batch file expands %...% even inside
// quotes) and an embedded double quote doubled.
QString ScriptQuote(const QString& text);
