#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <windows.h>

// Text for programs that read a Windows code page: the command interpreter
// reads a batch file in the console's code page, which is the system's OEM
// code page for the hidden console the restart script runs in (936 on a
// Chinese Windows, 1252 or 437 on a western one, 65001 with "use Unicode
// UTF-8" on).

// The converter's signature, WideCharToMultiByte's own: a test puts in a
// stand-in that keeps to Windows' documented rules where Wine is lenient.
using TWideToMultiByte = int(WINAPI*)(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                                      LPSTR bytes, int byteLength, LPCCH defaultChar,
                                      LPBOOL usedDefaultChar);

// `text` in `codePage`, character for character; nullopt when the code page
// cannot hold one of its characters exactly: never a look-alike ("best
// fit", a full-width ＆ turned into a real &) nor a default character.
std::optional<QByteArray> InCodePage(const QString& text, UINT codePage,
                                     TWideToMultiByte convert = &WideCharToMultiByte);

// The restart script written in the given code page (WriteRestartScript
// takes GetOEMCP()); raises EQingheError, and writes nothing, when a path in
// it cannot be written there exactly.
void WriteRestartScriptIn(const QString& path, const QString& text, UINT codePage);
