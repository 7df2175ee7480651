#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A slow link in front of a TCP server on the loopback, as a remote desk has
// it: every byte waits `delay` in each direction (so a round trip costs twice
// that), and each direction carries at most `bytesPerSecond`. Listens on a
// free port of 127.0.0.1 (Port) and connects each client to targetPort there.
// Linux; for benchmarks.
class TDelayProxy {
 public:
  TDelayProxy(uint16_t targetPort, std::chrono::milliseconds delay, int64_t bytesPerSecond);
  ~TDelayProxy();
  TDelayProxy(const TDelayProxy&) = delete;
  TDelayProxy& operator=(const TDelayProxy&) = delete;

  uint16_t Port() const { return FPort; }
  // Connections taken so far.
  int Accepted() const { return FAccepted.load(); }
  // Round trips so far: the times a client spoke after its server had
  // (several statements sent together count once; a connect's handshake
  // counts its turns).
  int64_t Turns() const { return FTurns.load(); }

 private:
  struct TPipe;
  void AcceptLoop();
  // fromClient: the direction client to server; lastSpoke: who of the
  // connection sent last (1 the client, 2 the server).
  void Carry(int from, int to, bool fromClient, std::atomic<int>* lastSpoke);

  uint16_t FTarget;
  std::chrono::milliseconds FDelay;
  int64_t FBytesPerSecond;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FAccepted{0};
  std::atomic<int64_t> FTurns{0};
  std::vector<std::unique_ptr<std::atomic<int>>> FLastSpoke;
  std::thread FAcceptor;
  std::mutex FMutex;
  std::vector<std::thread> FCarriers;
  std::vector<int> FSockets;
};
