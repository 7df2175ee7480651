// Asks the program's main window, as Windows does before it calls a window
// "not responding", whether it answers: WM_NULL sent with a limit, a number
// of times at an interval. Usage: window_answers COUNT INTERVAL_MS
// Prints the longest answer in milliseconds; exits 0 when every ask was
// answered within a second, 1 when no window was found, 2 when one was not.
#include "tests/windows/main_windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 0;
  const std::vector<HWND> windows = ProgramMainWindows();
  if (windows.empty()) return 1;
  const HWND window = windows.front();
  DWORD longest = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) Sleep(DWORD(intervalMs));
    const DWORD start = GetTickCount();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
      std::printf("no answer\n");
      return 2;
    }
    longest = std::max(longest, GetTickCount() - start);
  }
  std::printf("%lu\n", static_cast<unsigned long>(longest));
  return 0;
}
