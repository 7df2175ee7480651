// Asks the program's main window to close, as the close button or the
// window manager does: WM_CLOSE to every main window of the program. Prints
// how many windows it asked.
#include "tests/windows/main_windows.h"

#include <cstdio>

int main() {
  const std::vector<HWND> windows = ProgramMainWindows();
  for (HWND window : windows) PostMessageW(window, WM_CLOSE, 0, 0);
  std::printf("%d\n", int(windows.size()));
  return windows.empty() ? 1 : 0;
}
