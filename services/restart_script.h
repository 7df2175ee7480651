#pragma once

#include <QString>

// The shell script that puts a downloaded build in place once the running
// program has ended, starts it again without an update check, and removes
// itself. Every path is quoted for the shell, so blanks, quotes, "$" or
// Chinese characters in a path stay plain text.
QString RestartScriptText(qint64 pid, const QString& newExecutable, const QString& executable,
                          bool fullScreen);

// 'text' with every embedded single quote written as '\''.
QString ShellQuote(const QString& text);

// Creates the script (mode 0700) as a new file: it never follows a link or
// reuses, nor removes, a file someone else placed at that path.
void WriteRestartScript(const QString& path, const QString& text);

// TEMP, else TMP, else /tmp; then name + "-" + a random part + ".sh", a new
// name at every call. On a shared computer a fixed name would let a script
// left by another account (which this one can neither remove nor reuse)
// block every update, and a predictable one invites a planted link.
QString RestartScriptPath(const QString& executable);
