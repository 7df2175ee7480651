// qinghe.exe --version and --help typed into cmd or PowerShell: a window
// program gets no console and no standard handles from them, and must still
// show its answer in the console it was started from. The console here is a
// pseudo console whose screen this test reads back.
#include "services/app_version.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

#include <windows.h>

namespace {
// The pseudo console API, looked up at run time: the headers offer it only
// for builds that require Windows 10 1809.
using THPCON = void*;
using TCreatePseudoConsole = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, THPCON*);
using TClosePseudoConsole = void(WINAPI*)(THPCON);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

QString Native(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// What a program run in a console of its own showed there, as text: the
// terminal sequences of the console's output removed, runs of blanks made one.
QString ShownInConsole(const QStringList& program) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto create = reinterpret_cast<TCreatePseudoConsole>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
  auto close = reinterpret_cast<TClosePseudoConsole>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
  if (!create || !close) {
    ADD_FAILURE() << "no pseudo console on this system";
    return QString();
  }
  HANDLE inRead, inWrite, outRead, outWrite;
  CreatePipe(&inRead, &inWrite, nullptr, 0);
  CreatePipe(&outRead, &outWrite, nullptr, 0);
  THPCON console = nullptr;
  if (FAILED(create(COORD{200, 50}, inRead, outWrite, 0, &console))) {
    ADD_FAILURE() << "CreatePseudoConsole failed";
    return QString();
  }
  // Read all along: a console whose output is not read stops its programs.
  QByteArray output;
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(outRead, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  });

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                            nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = list;
  QStringList quoted;
  for (const QString& a : program) quoted << '"' + a + '"';
  std::wstring commandLine = quoted.join(' ').toStdWString();
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi)) {
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    ADD_FAILURE() << "cannot start " << program.join(' ').toStdString();
  }
  Sleep(300);  // the console's last frame
  close(console);
  CloseHandle(outWrite);
  CloseHandle(inRead);
  reader.join();
  CloseHandle(outRead);
  CloseHandle(inWrite);
  DeleteProcThreadAttributeList(list);

  QString text = QString::fromUtf8(output);
  // Cursor moves right stand for blanks; every other sequence goes.
  static const QRegularExpression moveRight(QStringLiteral("\x1b\\[(\\d*)C"));
  for (auto m = moveRight.match(text); m.hasMatch(); m = moveRight.match(text))
    text.replace(m.capturedStart(), m.capturedLength(),
                 QString(qMax(1, m.captured(1).toInt()), ' '));
  text.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\][^\x07]*\x07")));
  text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
  text.remove('\r');
  return text;
}
}  // namespace

TEST(ConsoleOutput, VersionAndHelpShowInTheConsoleTheProgramWasStartedFrom) {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString starter = Native(dir + "/start_without_handles.exe");
  const QString qinghe = Native(dir + "/../../app/qinghe.exe");
  ASSERT_TRUE(QFileInfo::exists(starter));
  ASSERT_TRUE(QFileInfo::exists(qinghe));
  const struct {
    const char* Option;
    QStringList Lines;
  } cases[] = {
      {"--version", {QStringLiteral("qinghe ") + QString::fromLatin1(APP_VERSION)}},
      {"--help",
       {QStringLiteral("用法：qinghe [选项]"), QStringLiteral("显示版本并退出"),
        QStringLiteral("C:\\ProgramData\\qinghe\\site.ini")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Option);
    const QString shown = ShownInConsole({starter, qinghe, QString::fromLatin1(c.Option)});
    for (const QString& line : c.Lines)
      EXPECT_TRUE(shown.contains(line)) << "wanted: " << line.toStdString() << "\nshown:\n"
                                        << shown.toStdString();
  }
}
