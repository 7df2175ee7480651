// Start-up to the shown main window, offline, against a minimal Qt window.
//
//   startup [--rounds R] [--warmup W]
//
// Starts startup_ours (the program's own start, see there) and startup_peer
// (a QMainWindow with a label) from this program's folder, alternately, R
// times each after W unmeasured starts of each (default 10 and 1), and times
// every start from just before the process is spawned to the line it writes
// once its main window is on the screen. Both run with the same environment:
// the platform of QT_QPA_PLATFORM (offscreen when unset), a private
// XDG_DATA_HOME made here and removed at the end (so the program's
// configuration and run log are never the operator's; the warm-up start
// creates them, as an operator's copy has them), and QINGHE_SITE_CONFIG
// naming a file that does not exist: no site settings, so no server.
//
// Prints comment lines ("#"), then figure<TAB>ours<TAB>peer<TAB>ratio lines,
// medians over the rounds, ratio ours/peer; the figure names end with the
// platform's name:
//   startup_shown_ms_P          process spawned -> window shown (wall time)
//   startup_main_to_shown_ms_P  main() entered -> window shown
//   startup_peak_rss_KiB_P      peak resident memory of the whole process
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct TStart {
  double ShownMs = 0;      // spawn -> line read
  double MainToShownMs = 0;  // as the child measured it
  std::string Note;        // the child's third field
  long PeakRssKiB = 0;
};

// Runs one start of Program and waits for it to end (the end is not timed).
TStart RunOnce(const std::string& program) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const double t0 = NowMs();
  const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(err));
  }

  // The first line, within a minute.
  std::string line;
  double t1 = 0;
  const double deadline = t0 + 60000;
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    const double left = deadline - NowMs();
    if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, size_t(n));
    t1 = NowMs();
  }
  close(out[0]);
  const bool shown = line.rfind("shown\t", 0) == 0 && line.find('\n') != std::string::npos;
  if (!shown) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!shown)
    throw std::runtime_error(program + " did not report its window shown (output: \"" + line +
                             "\")");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program + " did not end cleanly");

  TStart s;
  s.ShownMs = t1 - t0;
  line.erase(line.find('\n'));
  const size_t a = line.find('\t'), b = line.find('\t', a + 1);
  s.MainToShownMs = std::atof(line.substr(a + 1, b - a - 1).c_str());
  s.Note = b == std::string::npos ? std::string() : line.substr(b + 1);
  s.PeakRssKiB = usage.ru_maxrss;  // KiB on Linux
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[(v.size() - 1) / 2];
}

void Row(const std::string& name, double ours, double peer, const char* format) {
  std::printf("%s\t", name.c_str());
  std::printf(format, ours);
  std::printf("\t");
  std::printf(format, peer);
  std::printf("\t%.3f\n", peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10, warmup = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds"))
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--warmup"))
      warmup = std::max(0, std::atoi(argv[i + 1]));
  }
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string ours = (here / "startup_ours").string();
  const std::string peer = (here / "startup_peer").string();

  std::string tmpl = (fs::temp_directory_path() / "qinghe-startup.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("startup: mkdtemp");
    return 1;
  }
  const fs::path tmp = tmpl;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) platform = "offscreen";
  setenv("QT_QPA_PLATFORM", platform, 1);
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("QINGHE_SITE_CONFIG", (tmp / "no-such-site.ini").c_str(), 1);

  int rc = 0;
  try {
    std::string note;
    for (int i = 0; i < warmup; ++i) {
      note = RunOnce(ours).Note;
      RunOnce(peer);
    }
    std::vector<double> oursShown, peerShown, oursMain, peerMain, oursRss, peerRss;
    for (int r = 0; r < rounds; ++r) {
      const TStart o = RunOnce(ours);
      const TStart p = RunOnce(peer);
      oursShown.push_back(o.ShownMs);
      peerShown.push_back(p.ShownMs);
      oursMain.push_back(o.MainToShownMs);
      peerMain.push_back(p.MainToShownMs);
      oursRss.push_back(double(o.PeakRssKiB));
      peerRss.push_back(double(p.PeakRssKiB));
      note = o.Note;
    }
    const std::string p = platform;
    std::printf("# start-up to the main window shown, offline (no site settings), platform %s\n",
                platform);
    std::printf("# %d interleaved rounds after %d warm-up, medians; ours showed %s box(es)\n",
                rounds, warmup, note.c_str());
    std::printf("figure\tours\tpeer\tratio\n");
    Row("startup_shown_ms_" + p, Median(oursShown), Median(peerShown), "%.1f");
    Row("startup_main_to_shown_ms_" + p, Median(oursMain), Median(peerMain), "%.1f");
    Row("startup_peak_rss_KiB_" + p, Median(oursRss), Median(peerRss), "%.0f");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return rc;
}
