#pragma once

// The program's main windows, for the helpers that act on the program under
// Wine: every top-level window whose caption starts with the program's name
// and its version bracket ("青禾【").
#include <windows.h>

#include <cwchar>
#include <vector>

inline std::vector<HWND> ProgramMainWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        wchar_t caption[256] = {};
        GetWindowTextW(window, caption, 256);
        if (std::wcsncmp(caption, L"\u9752\u79be\u3010", 3) == 0)
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}
