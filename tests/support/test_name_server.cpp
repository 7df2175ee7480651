// A name server of the tests' own, for the zone qinghe.test, each of whose
// names fails or answers in its own way (TestNames in test_names.h says
// which). tests/support/private_names.sh starts it on a loopback address and
// points a private resolv.conf at it.
//
// Usage: test_name_server ADDRESS PARENT_PID
// Serves DNS over UDP on ADDRESS port 53, prints "ready" once it listens,
// and ends with its parent (the test run), or with SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

enum : uint16_t { kTypeA = 1, kTypeAAAA = 28 };
enum : uint8_t { kNoError = 0, kServFail = 2, kNxDomain = 3 };

struct TName {
  const char* Name;
  uint8_t Rcode;
  bool Silent;
  int DelayMs;
  std::vector<std::string> V4, V6;
};

// Keep in step with tests/support/test_names.h.
const TName kNames[] = {
    {"servfail.qinghe.test", kServFail, false, 0, {}, {}},
    {"silent.qinghe.test", kNoError, true, 0, {}, {}},
    {"slow.qinghe.test", kNoError, false, 3000, {"127.0.0.1"}, {}},
    {"db.qinghe.test", kNoError, false, 0, {"127.0.0.1"}, {}},
    // IPv6 first by the resolver's order: ::1, where the test server does
    // not listen, refuses; then the IPv4 addresses.
    {"two.qinghe.test", kNoError, false, 0, {"127.0.0.1"}, {"::1"}},
    // Addresses of the network of tests/support/private_network.sh, where
    // 10.53.0.3 and 2001:db8:53::3 lose what is sent to them and 10.53.0.6
    // is the far side's.
    {"dead-ipv6-first.qinghe.test", kNoError, false, 0, {"10.53.0.6"}, {"2001:db8:53::3"}},
    {"dead-ipv4-first.qinghe.test", kNoError, false, 0, {"10.53.0.3", "10.53.0.6"}, {}},
    {"all-dead.qinghe.test", kNoError, false, 0, {"10.53.0.3"}, {"2001:db8:53::3"}},
};

struct TPending {
  TClock::time_point Due;
  std::string Packet;
  sockaddr_storage Peer;
  socklen_t PeerLen;
};

// The question's name in lower case, and where the question ends; false for
// anything that is not one plain question.
bool ParseQuestion(const std::string& q, std::string& name, uint16_t& type, size_t& end) {
  if (q.size() < 12 || (uint8_t(q[2]) & 0x80) || ((uint8_t(q[4]) << 8 | uint8_t(q[5])) != 1))
    return false;
  size_t at = 12;
  name.clear();
  while (at < q.size()) {
    const size_t len = uint8_t(q[at++]);
    if (len == 0) break;
    if (len > 63 || at + len > q.size()) return false;
    if (!name.empty()) name += '.';
    for (size_t i = 0; i < len; ++i) name += char(std::tolower(uint8_t(q[at + i])));
    at += len;
  }
  if (at + 4 > q.size()) return false;
  type = uint16_t(uint8_t(q[at]) << 8 | uint8_t(q[at + 1]));
  end = at + 4;
  return true;
}

void Put16(std::string& out, uint16_t v) {
  out += char(v >> 8);
  out += char(v & 0xff);
}

std::string Answer(const std::string& q, size_t questionEnd, uint8_t rcode,
                   const std::vector<std::string>& addresses, uint16_t type) {
  std::string r = q.substr(0, 2);
  // Response, authoritative, recursion desired as asked, available.
  r += char(0x84 | (uint8_t(q[2]) & 0x01));
  r += char(0x80 | rcode);
  Put16(r, 1);
  Put16(r, uint16_t(addresses.size()));
  Put16(r, 0);
  Put16(r, 0);
  r += q.substr(12, questionEnd - 12);
  for (const std::string& a : addresses) {
    unsigned char raw[16];
    const int family = type == kTypeA ? AF_INET : AF_INET6;
    if (inet_pton(family, a.c_str(), raw) != 1) continue;
    Put16(r, 0xc00c);  // the question's name
    Put16(r, type);
    Put16(r, 1);        // IN
    r.append(4, '\0');  // TTL 0: nothing is kept
    const uint16_t len = type == kTypeA ? 4 : 16;
    Put16(r, len);
    r.append(reinterpret_cast<const char*>(raw), len);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_name_server ADDRESS PARENT_PID\n");
    return 2;
  }
  const pid_t parent = pid_t(std::atoi(argv[2]));
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  if (s < 0 || inet_pton(AF_INET, argv[1], &a.sin_addr) != 1 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "test_name_server: cannot serve on %s:53: %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<TPending> pending;
  for (;;) {
    int wait = 200;
    const TClock::time_point now = TClock::now();
    for (const TPending& p : pending)
      wait = std::min<int>(
          wait,
          int(std::max<int64_t>(
              0, std::chrono::duration_cast<std::chrono::milliseconds>(p.Due - now).count())));
    pollfd pfd{s, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (getppid() != parent) return 0;
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->Due <= TClock::now()) {
        (void)::sendto(s, it->Packet.data(), it->Packet.size(), 0,
                       reinterpret_cast<sockaddr*>(&it->Peer), it->PeerLen);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    if (ready <= 0) continue;
    char buf[1500];
    TPending p{};
    p.PeerLen = sizeof p.Peer;
    const ssize_t got =
        ::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&p.Peer), &p.PeerLen);
    if (got <= 0) continue;
    const std::string q(buf, size_t(got));
    std::string name;
    uint16_t type = 0;
    size_t end = 0;
    if (!ParseQuestion(q, name, type, end)) continue;
    const TName* known = nullptr;
    for (const TName& n : kNames)
      if (name == n.Name) known = &n;
    if (!known) {
      p.Packet = Answer(q, end, kNxDomain, {}, type);
    } else if (known->Silent) {
      continue;
    } else {
      const std::vector<std::string> none;
      const std::vector<std::string>& addresses = known->Rcode != kNoError ? none
                                                  : type == kTypeA         ? known->V4
                                                  : type == kTypeAAAA      ? known->V6
                                                                           : none;
      p.Packet = Answer(q, end, known->Rcode, addresses, type);
    }
    p.Due = TClock::now() + std::chrono::milliseconds(known ? known->DelayMs : 0);
    pending.push_back(p);
  }
}
