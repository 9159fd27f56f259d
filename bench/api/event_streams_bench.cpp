// 1,000 open notification event streams on the server program: the server's resident memory
// before and with the streams open, and the CPU time it spends per keep-alive round (one
// keep-alive block to every stream). Each stream is a plain TCP connection that reads what
// comes; the figures come from /proc of the server's process.
//   build/bench/api/api_event_streams_bench [streams] [seconds measured]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/server_tables.hpp"

namespace {

// Sent as the SID cookie by every stream and registered for the account in main; the two must
// match.
constexpr const char* kSession = "bench-stream-session";

// Reads the VmRSS line, whose number stol takes after skipping blanks and before the unit; -1 when
// there is no such line, as when the process is gone.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// User and system CPU time of the process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold blanks or parentheses, so splitting starts
  // after the last ")"; the 2 skips it and the blank, which leaves field 3 first.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Counts fields from one, as proc does: 14 holds the user ticks and 15 the system ticks.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  // Ticks over ticks per second: 250 ticks at 100 a second are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Opens a blocking connection, sends the request and returns without reading the answer, which
// read_streams takes in later. The caller owns the descriptor.
int open_stream(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("connect failed");
  const std::string request =
      std::string("GET /api/v1/auth/notifications?topics=UCbenchchannel000000000001 HTTP/1.1\r\n") +
      "Host: localhost\r\nCookie: SID=" + kSession + "\r\n\r\n";
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    throw std::runtime_error("send failed");
  return fd;
}

// Reads what has come on every stream for `span`; returns how many keep-alive blocks came.
long read_streams(const std::vector<int>& streams, std::chrono::milliseconds span) {
  std::vector<pollfd> polled;
  polled.reserve(streams.size());
  for (int fd : streams) polled.push_back({fd, POLLIN, 0});
  long keepalives = 0;
  char buffer[4096];
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    // The 200 ms limit lets the loop look at the clock even when nothing arrives, so a call can
    // outlast its span by about that much.
    if (poll(polled.data(), polled.size(), 200) <= 0) continue;
    for (pollfd& p : polled) {
      if (!(p.revents & POLLIN)) continue;
      // One read per readable stream and turn; poll reports the stream again while bytes remain.
      const ssize_t got = recv(p.fd, buffer, sizeof buffer, 0);
      if (got <= 0) continue;
      const std::string_view text(buffer, static_cast<std::size_t>(got));
      // One read may hold several blocks, so the search goes on behind each hit.
      for (std::size_t at = text.find(":keepalive"); at != std::string_view::npos; at = text.find(":keepalive", at + 1))
        ++keepalives;
    }
  }
  return keepalives;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 65;
  // Every stream takes a descriptor, so the soft limit goes up to the hard one. This comes before
  // the server starts because a child process inherits its limits.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  StartupTest::ReadyServer server({}, {}, "enable_user_notifications: true\nmax_connections: 4096\n");
  ApiTest::make_tables(server);
  ApiTest::add_account(server, "bench@example.com", {kSession});
  const pid_t pid = server.process().pid();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long idle_kib = resident_kib(pid);

  std::vector<int> streams;
  // A negative count would turn into a huge unsigned size here.
  streams.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) streams.push_back(open_stream(server.port()));
  // Takes in the response headers and first blocks before the baselines below, so the cost of
  // opening the streams stays out of the measured CPU time.
  const long first = read_streams(streams, std::chrono::seconds(5));
  const long open_kib = resident_kib(pid);
  const double cpu_before = cpu_seconds(pid);
  const long keepalives = read_streams(streams, std::chrono::seconds(seconds));
  const double cpu = cpu_seconds(pid) - cpu_before;
  const long after_kib = resident_kib(pid);

  // Blocks per stream: 2,000 blocks on 1,000 streams are 2.00 rounds.
  const double rounds = static_cast<double>(keepalives) / count;
  std::printf("streams: %d (first keep-alives seen on %ld)\n", count, first);
  std::printf(
      "resident memory: %ld KiB idle, %ld KiB with the streams open (%.1f KiB per stream), "
      "%ld KiB after %d s\n",
      idle_kib, open_kib, static_cast<double>(open_kib - idle_kib) / count, after_kib, seconds);
  std::printf("keep-alive blocks in %d s: %ld (%.2f rounds)\n", seconds, keepalives, rounds);
  if (rounds > 0)
    std::printf("server CPU: %.3f s in all, %.1f ms per keep-alive round of %d streams\n", cpu, 1000.0 * cpu / rounds,
                count);
  for (int fd : streams) close(fd);
  return 0;
}
