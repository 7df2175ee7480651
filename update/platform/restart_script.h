#pragma once

#include <QString>

// The small script that starts a downloaded build on trial once the running
// program has ended, with --skip-upgrade (and --full-screen when it was
// given). A shell script on Linux, a batch file for the command interpreter
// on Windows. Every path is quoted for its interpreter, so blanks, Chinese and
// the interpreter's own special characters in a path stay plain text and run
// nothing.
//
// The installed program is never touched by the script: the path the
// shortcut starts holds, at every instant, a build that passed the signature
// check and ran. The new build runs from its download, with
// RestartTrialVariable naming that file and RestartInstallVariable the
// installed program; once it has shown its window and run a while, it moves
// its own file over the installed one (update_trial.h), which ends the trial.
// When it ends before that, or has not got that far within TrialMs (it
// hangs before or after showing its window; the script ends it), the script
// removes the download and starts the installed program again with
// RestartFailedVariable set to FailedBuild, so it can say so and never take
// that build again. Killed at any step, the script leaves the installed
// program as it was, and at most the download, which the next start removes.
struct TRestartPlan {
  qint64 Pid = 0;           // the running program, waited for
  QString NewExecutable;    // the download, run on trial
  QString Executable;       // the installed program
  QString FailedBuild;      // the new build's identity (letters, digits, '-' only)
  bool FullScreen = false;
  // How long the trial may take before the script ends it, and how often
  // the script looks (tests shorten both).
  int TrialMs = 90000;
  int PollMs = 500;
};

QString RestartScriptText(const TRestartPlan& plan);

// The names of the environment variables the script hands over.
extern const char RestartTrialVariable[];     // "QINGHE_UPDATE_TRIAL"
extern const char RestartInstallVariable[];   // "QINGHE_UPDATE_INSTALL"
extern const char RestartFailedVariable[];    // "QINGHE_UPDATE_FAILED"
// What the scripts of builds before the trial from the download set: the
// previous program's file, kept beside the new one in place.
extern const char RestartPreviousVariable[];  // "QINGHE_UPDATE_PREVIOUS"

// The temporary folder (TEMP, else TMP, else the system's), then the
// executable's name, "-", the writer's process id, "-", a random part and the
// script's extension: a new name at every call. On a shared computer a fixed
// name would let a script left by another account (which this one can
// neither remove nor reuse) block every update, and a predictable one invites
// a planted link. The process id tells a later start whose script it was.
QString RestartScriptPath(const QString& executable, qint64 pid);

// Removes this account's restart scripts of `executable` that a killed run
// left in the temporary folder: on Linux those whose writer has ended (a
// running script has removed itself); on Windows, where a running batch file
// stays until its end, those whose writer has ended and that are older than
// any run of a script.
void RemoveLeftoverRestartScripts(const QString& executable);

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
