// Stands in for qinghe.exe when the restart script is run for real: writes
// the arguments it was given, as UTF-8, to "started with" beside itself.
// Plain Win32, so it runs from any folder without a DLL.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"started with";
  std::wstring args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
  std::string utf8(size_t(WideCharToMultiByte(CP_UTF8, 0, args.data(), int(args.size()), nullptr,
                                              0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, args.data(), int(args.size()), utf8.data(), int(utf8.size()),
                      nullptr, nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}
