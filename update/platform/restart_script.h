#pragma once

#include <QString>

// The small script that puts a downloaded build in place once the running
// program has ended, starts it again with --skip-upgrade (and --full-screen
// when it was given), and removes itself. A shell script on Linux, a batch
// file for the command interpreter on Windows. Every path is quoted for its
// interpreter, so blanks, Chinese and the interpreter's own special
// characters in a path stay plain text and run nothing.

QString RestartScriptText(qint64 pid, const QString& newExecutable, const QString& executable,
                          bool fullScreen);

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
