// Asks the program's main window to close, as the close button or the
// window manager does: WM_CLOSE to every top-level window whose caption
// starts with the program's name and its version bracket. Prints how many
// windows it asked.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {
BOOL CALLBACK AskToClose(HWND window, LPARAM asked) {
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  if (std::wcsncmp(caption, L"\u9752\u79be\u3010", 3) == 0) {  // "青禾【"
    PostMessageW(window, WM_CLOSE, 0, 0);
    ++*reinterpret_cast<int*>(asked);
  }
  return TRUE;
}
}  // namespace

int main() {
  int asked = 0;
  EnumWindows(&AskToClose, reinterpret_cast<LPARAM>(&asked));
  std::printf("%d\n", asked);
  return asked > 0 ? 0 : 1;
}
