// Site files that are no files: a FIFO, devices, a folder. Each is loaded in a
// child process with a time limit and a memory bound, so a reader that waits
// for a FIFO's writer or reads a device without end fails the test instead
// of holding or exhausting the machine.
#include "services/run_log.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// This process's address space in bytes, from /proc.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      rlim_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

struct TChildLoad {
  bool Finished = false;  // within the time limit, by itself
  bool Found = false;
  QString Problem;
};

// TSiteSettings::LoadFile(path) in a child: 10 s and 256 MiB more memory at most.
TChildLoad LoadInChild(const QString& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const rlim_t limit = AddressSpaceInUse() + (rlim_t(256) << 20);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(10);
    const rlimit bound{limit, limit};
    ::setrlimit(RLIMIT_AS, &bound);
    const TSiteSettings s = TSiteSettings::LoadFile(path);
    const QByteArray answer = QByteArray(s.Found ? "1" : "0") + s.Problem.toUtf8();
    if (::write(fds[1], answer.constData(), size_t(answer.size())) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  TChildLoad result;
  QByteArray answer;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 15000) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, n);
  }
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.Found = answer.startsWith('1');
  result.Problem = QString::fromUtf8(answer.mid(1));
  return result;
}
}  // namespace

TEST(SiteFilesLinux, WhatIsNotARegularFileIsRefusedAtOnce) {
  const QString dir = FreshTestDir("site-not-files");
  const QString fifo = dir + "/fifo.ini";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir + "/folder.ini";
  QDir().mkpath(folder);
  const QString linkToZero = dir + "/zero-link.ini";
  ASSERT_TRUE(QFile::link("/dev/zero", linkToZero));
  const struct {
    const char* Name;
    QString Path;
  } cases[] = {
      {"fifo_without_a_writer", fifo}, {"endless_device", "/dev/zero"},
      {"empty_device", "/dev/null"},   {"link_to_a_device", linkToZero},
      {"folder", folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TChildLoad r = LoadInChild(c.Path);
    ASSERT_TRUE(r.Finished) << "the load hung or ran out of memory";
    EXPECT_FALSE(r.Found);
    EXPECT_TRUE(r.Problem.contains(c.Path) && r.Problem.contains("不是普通文件"))
        << r.Problem.toStdString();
  }
}

// The group of the file may change it: used, with a warning, as a file that
// others may read.
TEST(SiteFilesLinux, GroupWritableFileIsUsedWithAWarning) {
  const struct {
    const char* Name;
    QFile::Permissions Permissions;
    QStringList Says;
  } cases[] = {
      {"group_may_write",
       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup,
       {"同组用户可以修改"}},
      {"group_may_write_others_read",
       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
           QFile::ReadOther,
       {"同组用户可以修改", "其他用户可以读取"}},
      {"group_may_read_only", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, {}},
  };
  const QString dir = FreshTestDir("site-group");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir + "/" + c.Name + ".ini";
    WriteFileBytes(file, "[directory]\nhost=h\npassword=p\n");
    ASSERT_TRUE(QFile::setPermissions(file, c.Permissions));
    const QString log = dir + "/" + c.Name + ".log";
    OpenRunLog(log);
    qputenv("QINGHE_SITE_CONFIG", QFile::encodeName(file));
    ReloadSiteSettings();
    EXPECT_TRUE(SiteSettings().Found);
    EXPECT_EQ(SiteSettings().Warnings.size(), c.Says.size());
    CloseRunLog();
    const QString text = QString::fromUtf8(ReadFileBytes(log));
    for (const QString& says : c.Says)
      EXPECT_TRUE(text.contains("Warning] ") && text.contains(file) && text.contains(says))
          << text.toStdString();
  }
  qputenv("QINGHE_SITE_CONFIG", (TestTempDir() + "/no-site.ini").toUtf8());
  ReloadSiteSettings();
}
