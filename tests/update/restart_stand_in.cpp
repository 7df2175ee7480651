// Stands in for qinghe.exe when the restart script is run for real. It adds
// a line to "started with" beside itself (UTF-8): "new <arguments>" when its
// file ends with "the newer build", "cannot start" or "hangs" (bytes after
// the image, which Windows ignores), else "old <arguments>
// failed=<QINGHE_UPDATE_FAILED>". A newer build shows that it starts by
// moving its own running file over QINGHE_UPDATE_INSTALL, as the program
// does; one that "cannot start" exits at once with an error, one that
// "hangs" never gets that far. Plain Win32, so it runs from any folder
// without a DLL.
#include <windows.h>

#include <string>

namespace {
std::wstring Variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

bool EndsWith(const std::string& bytes, const std::string& tail) {
  return bytes.size() >= tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  const std::wstring exe(self, n);
  std::string bytes;
  HANDLE in = CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(in);
  }
  const bool cannotStart = EndsWith(bytes, "cannot start");
  const bool hangs = EndsWith(bytes, "hangs");
  const bool newer = cannotStart || hangs || EndsWith(bytes, "the newer build");
  std::wstring line = newer ? L"new" : L"old";
  for (int i = 1; i < argc; ++i) line += L" " + std::wstring(argv[i]);
  if (!newer) line += L" failed=" + Variable(L"QINGHE_UPDATE_FAILED");
  line += L"\n";
  std::string utf8(size_t(WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr,
                                              0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), int(utf8.size()),
                      nullptr, nullptr);
  const std::wstring log = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"started with";
  HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(h);
  if (cannotStart) return 3;
  if (hangs) Sleep(INFINITE);
  const std::wstring trial = Variable(L"QINGHE_UPDATE_TRIAL");
  const std::wstring install = Variable(L"QINGHE_UPDATE_INSTALL");
  if (newer && !trial.empty() && !install.empty())
    MoveFileExW(trial.c_str(), install.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  return 0;
}
