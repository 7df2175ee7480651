#pragma once

#include <QString>

#include <cstdio>

// Text a person reads where the program was started from: the answers of
// --help and --version. `stream` is stdout or stderr.
//
// Redirected into a file or a pipe, the text goes there as UTF-8, on every
// system. In a console it is shown in the console's own characters. On
// Windows qinghe.exe is a window program, which the system starts with no
// console and no standard handles even from cmd or PowerShell: the text then
// goes to the console of the program that started it, if that has one.
void PrintForPerson(std::FILE* stream, const QString& text);
