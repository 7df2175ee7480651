#include "services/platform/terminate_request.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The write end of the pipe from the signal handler to the event loop.
int GSignalWrite = -1;

void OnSignal(int) {
  // Only what a signal handler may do: one write to the pipe.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(GSignalWrite, &byte, 1);
  errno = saved;
}

const int kSignals[] = {SIGTERM, SIGINT};

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

}  // namespace

void OnTerminateRequest(QObject* context, std::function<void()> action) {
  int fds[2];
  if (GSignalWrite >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  GSignalWrite = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [read = fds[0], action = std::move(action)] {
                     char bytes[16];
                     while (::read(read, bytes, sizeof bytes) > 0) {
                     }
                     action();
                   });
  QObject::connect(notifier, &QObject::destroyed, [] { SetHandler(SIG_DFL); });
  SetHandler(&OnSignal);
}
