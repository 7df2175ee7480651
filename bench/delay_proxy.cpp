/*
 * Relays TCP connections on the loopback while imitating a link with latency and limited
 * bandwidth. The acceptor thread pairs a client socket with a new one to the target and starts two
 * carriers, one per direction. In a carrier, the reading thread stamps data with its arrival time
 * and a second thread sends it when that time comes. Sockets of relayed pairs stay open until the
 * destructor, which stops the acceptor before the carriers.
 */
#include "bench/delay_proxy.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using TClock = std::chrono::steady_clock;

struct TChunk {
  TClock::time_point Due;
  std::vector<char> Bytes;
};

// Turns off Nagle's algorithm, which could hold small writes back and add waits beyond the
// configured delay.
void NoDelay(int s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
}  // namespace

TDelayProxy::TDelayProxy(uint16_t targetPort, std::chrono::milliseconds delay,
                         int64_t bytesPerSecond)
    : FTarget(targetPort), FDelay(delay), FBytesPerSecond(bytesPerSecond) {
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed sin_port lets the kernel choose a free port; getsockname then reads it back for
  // Port().
  if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(FListen, 64) != 0 ||
      getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("delay proxy: cannot listen");
  FPort = ntohs(a.sin_port);
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TDelayProxy::~TDelayProxy() {
  FStopping = true;
  shutdown(FListen, SHUT_RDWR);
  // Only the acceptor adds sockets and carriers, so once it is joined both lists are final.
  FAcceptor.join();
  close(FListen);
  {
    std::lock_guard lock(FMutex);
    for (int s : FSockets) shutdown(s, SHUT_RDWR);
  }
  for (std::thread& t : FCarriers) t.join();
  // Closed after the joins, so that no carrier can touch a descriptor number the system has
  // reused.
  for (int s : FSockets) close(s);
}

void TDelayProxy::AcceptLoop() {
  for (;;) {
    pollfd p{FListen, POLLIN, 0};
    // The 100 ms timeout bounds how long a stop can go unnoticed.
    if (poll(&p, 1, 100) <= 0) {
      if (FStopping) return;
      continue;
    }
    const int client = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (FStopping) return;
      continue;
    }
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(FTarget);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      if (server >= 0) close(server);
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    ++FAccepted;
    std::lock_guard lock(FMutex);
    FSockets.push_back(client);
    FSockets.push_back(server);
    // Held by pointer, so its address stays valid for both carriers when the vector grows.
    FLastSpoke.push_back(std::make_unique<std::atomic<int>>(0));
    std::atomic<int>* lastSpoke = FLastSpoke.back().get();
    FCarriers.emplace_back(
        [this, client, server, lastSpoke] { Carry(client, server, true, lastSpoke); });
    FCarriers.emplace_back(
        [this, client, server, lastSpoke] { Carry(server, client, false, lastSpoke); });
  }
}

void TDelayProxy::Carry(int from, int to, bool fromClient, std::atomic<int>* lastSpoke) {
  // The reader puts each chunk on the wire of the link (one after the other,
  // at the link's rate) and the writer hands it on once it has travelled.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<TChunk> queue;
  bool ended = false;
  std::thread writer([&] {
    for (;;) {
      TChunk chunk;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return ended || !queue.empty(); });
        if (queue.empty()) break;
        chunk = std::move(queue.front());
        queue.pop_front();
      }
      // Sleeps without the lock, so the reader can go on stamping new arrivals.
      std::this_thread::sleep_until(chunk.Due);
      size_t sent = 0;
      while (sent < chunk.Bytes.size()) {
        const ssize_t n = send(to, chunk.Bytes.data() + sent, chunk.Bytes.size() - sent,
                               MSG_NOSIGNAL);
        if (n <= 0) {
          // Wakes the reader out of recv, which ends the carrier.
          shutdown(from, SHUT_RDWR);
          return;
        }
        sent += size_t(n);
      }
    }
    // Reached once the queue is drained: passes on the end of the stream while the opposite
    // direction can still flow.
    shutdown(to, SHUT_WR);
  });
  TClock::time_point wireFree = TClock::now();
  std::vector<char> buffer(16384);
  for (;;) {
    const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (fromClient) {
      // Client, client, server, client counts two turns: the initial 0 also differs from 1.
      if (lastSpoke->exchange(1) != 1) ++FTurns;
    } else {
      lastSpoke->store(2);
    }
    const TClock::time_point now = TClock::now();
    const auto onWire = std::chrono::nanoseconds(n * 1000000000LL / FBytesPerSecond);
    // An idle link saves up no capacity, hence the max. At 500000 bytes/s and 50 ms, two
    // 16384-byte chunks read together at 0 fall due at about 82.8 and 115.5 ms.
    wireFree = std::max(wireFree, now) + onWire;
    std::lock_guard lock(mutex);
    queue.push_back({wireFree + FDelay, std::vector<char>(buffer.data(), buffer.data() + n)});
    cv.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    ended = true;
    cv.notify_one();
  }
  writer.join();
}
