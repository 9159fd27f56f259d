// fake_companion: a stand-in for the companion service (and, in a few supervisor tests, for
// the web server) with a chosen behaviour. The companion itself is another program, outside
// this project.
//
//   fake_companion [--mode MODE] [--port N] [--delay-ms N]
//
// It listens on 127.0.0.1, on --port or else the port in $PORT, and expects the shared key in
// $SERVER_SECRET_KEY. Answers:
//   GET /healthz                          200 "ok"
//   POST /companion/youtubei/v1/player    400 for {"videoId":"invalid"} with
//                                         "Authorization: Bearer <key>"; 401 for another key
//   GET /api/v1/stats                     200 {} (a running web server, for port tests)
//   anything else                         404
// Modes:
//   healthy      as above (the default)
//   slow         /healthz and the player answer 503 for the first --delay-ms (default 1500)
//   never-ready  /healthz answers 503 for ever
//   token-never  the player answers 200 for ever (healthy, but never accepts a request)
//   exits        exits with status 3 at once, listening on nothing
//   idle         runs without listening (a server that never comes up)
//   stats-later  /api/v1/stats answers 503 the first time, 200 afterwards (a web server that
//                comes up right after the supervisor looked)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

enum class Mode { healthy, slow, neverReady, tokenNever, exits, idle, statsLater };

struct Options {
  Mode mode = Mode::healthy;
  int port = 0;
  int delayMs = 1500;
};

// Requests are small; a larger one is refused.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024;

bool read_request(int fd, std::string& head, std::string& body) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0 || data.size() + static_cast<std::size_t>(got) > kMaxRequestBytes) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  head = data.substr(0, head_end);
  body = data.substr(head_end + 4);
  std::size_t length = 0;
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (const std::size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  if (length > kMaxRequestBytes) return false;
  while (body.size() < length) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void answer(int fd, int status, std::string_view body) {
  const char* reason = status == 200   ? "OK"
                       : status == 400 ? "Bad Request"
                       : status == 401 ? "Unauthorized"
                       : status == 404 ? "Not Found"
                                       : "Service Unavailable";
  std::string response =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + std::string(body);
  std::string_view rest = response;
  while (!rest.empty()) {
    const ssize_t written = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void serve(int fd, const Options& options, std::chrono::steady_clock::time_point started, int& stats_answered) {
  std::string head;
  std::string body;
  if (!read_request(fd, head, body)) return;
  const bool warming = options.mode == Mode::slow &&
                       std::chrono::steady_clock::now() - started < std::chrono::milliseconds(options.delayMs);
  const char* key = std::getenv("SERVER_SECRET_KEY");
  if (head.starts_with("GET /healthz ")) {
    const bool healthy = options.mode != Mode::neverReady && !warming;
    answer(fd, healthy ? 200 : 503, healthy ? "ok" : "starting");
  } else if (head.starts_with("POST /companion/youtubei/v1/player ")) {
    const std::string bearer = std::string("\r\nAuthorization: Bearer ") + (key ? key : "") + "\r\n";
    if (warming)
      answer(fd, 503, "starting");
    else if ((head + "\r\n").find(bearer) == std::string::npos)
      answer(fd, 401, "bad key");
    else if (options.mode == Mode::tokenNever)
      answer(fd, 200, "{}");
    else if (body.find("\"invalid\"") != std::string::npos)
      answer(fd, 400, "invalid video id");
    else
      answer(fd, 404, "no such video");
  } else if (head.starts_with("GET /api/v1/stats ")) {
    const bool up = options.mode != Mode::statsLater || stats_answered > 0;
    ++stats_answered;
    answer(fd, up ? 200 : 503, up ? "{}" : "starting");
  } else {
    answer(fd, 404, "not found");
  }
}

Options parse(int argc, char** argv) {
  Options options;
  if (const char* port = std::getenv("PORT")) options.port = std::atoi(port);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--port")
      options.port = std::atoi(argv[i + 1]);
    else if (name == "--delay-ms")
      options.delayMs = std::atoi(argv[i + 1]);
    else if (name == "--mode") {
      if (value == "healthy")
        options.mode = Mode::healthy;
      else if (value == "slow")
        options.mode = Mode::slow;
      else if (value == "never-ready")
        options.mode = Mode::neverReady;
      else if (value == "token-never")
        options.mode = Mode::tokenNever;
      else if (value == "exits")
        options.mode = Mode::exits;
      else if (value == "idle")
        options.mode = Mode::idle;
      else if (value == "stats-later")
        options.mode = Mode::statsLater;
      else {
        std::fprintf(stderr, "fake_companion: unknown mode %s\n", argv[i + 1]);
        std::exit(2);
      }
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  std::fprintf(stderr, "fake_companion: mode %d on port %d\n", static_cast<int>(options.mode), options.port);
  if (options.mode == Mode::exits) return 3;
  if (options.mode == Mode::idle) {
    for (;;) ::pause();
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    std::perror("fake_companion: listen");
    return 1;
  }
  int stats_answered = 0;
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd, options, started, stats_answered);
    ::close(fd);
  }
}
