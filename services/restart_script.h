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

// Writes the script (mode 0700) without following a link or reusing a file
// someone else placed there: in a shared temporary folder a predictable name
// is otherwise an invitation to redirect the write.
void WriteRestartScript(const QString& path, const QString& text);

// TEMP, else TMP, else /tmp; then name + ".sh".
QString RestartScriptPath(const QString& executable);
