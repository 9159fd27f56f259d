// fake_platform: the video platform and the companion service for tests, served from
// recorded exchanges on loopback. See tests/support/README.md.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/core/log.hpp"
#include "server/base/core/loop.hpp"
#include "server/web/http/option_parser.hpp"
#include "server/web/http/server.hpp"
#include "server/web/http/tls_context.hpp"
#include "tests/support/fake_platform/fake_platform_service.hpp"

namespace {

using Pavona::Core::LogLevel;
using TestSupport::FakePlatformService;
using TestSupport::FakePlatformSettings;

// The framework's own lines and the error lines go to standard error: standard output
// carries only the ready lines, which the harness reads from a pipe it stops draining
// afterwards.
class StderrLog : public Pavona::Core::Logger {
 public:
  // Only messages from Error up pass. Off is shut out because it is a threshold above all
  // messages, not a level of its own. write_plain does not ask and prints whatever it is given.
  bool enabled(LogLevel level) const override { return level >= LogLevel::Error && level < LogLevel::Off; }
  void write(LogLevel level, std::string_view line) override {
    if (enabled(level)) write_plain(line);
  }
  void write_plain(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

// Port 0 asks for any free port, so an absent companion needs the empty optional: no value means
// no second server, while 0 means one on a free port.
struct Options {
  FakePlatformSettings settings;
  std::string cert_file;
  std::string key_file;
  int port = 0;
  std::optional<int> companion_port;
};

// from_chars stops at the first character that is not part of the number, so the end is checked
// too: "80x" is refused for its rest, "70000" for its range and "" for holding no number.
int parse_port(const std::string& text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw std::invalid_argument("bad port: " + text);
  }
  return port;
}

// The handlers only store values while parse runs. Rules that involve several options, and the
// default folder, come after it, because options may be given in any order.
Options parse_options(const std::vector<std::string>& args) {
  Options options;
  Pavona::Http::OptionParser parser;
  parser.set_banner("Usage: fake_platform [options]");
  parser.on("", "--cases DIR", "A folder of recorded exchanges (repeatable)",
            [&](const std::string& dir) { options.settings.case_folders.emplace_back(dir); });
  parser.on("", "--cert FILE", "TLS certificate chain (PEM); with --key, serve TLS",
            [&](const std::string& file) { options.cert_file = file; });
  parser.on("", "--key FILE", "TLS private key (PEM)", [&](const std::string& file) { options.key_file = file; });
  parser.on("", "--port N", "Port on 127.0.0.1 (0, the default: any free port)",
            [&](const std::string& port) { options.port = parse_port(port); });
  parser.on("", "--companion-port N", "Also serve plain HTTP on this port (0: any)",
            [&](const std::string& port) { options.companion_port = parse_port(port); });
  parser.on("", "--companion-key KEY", "Bearer key of the fake companion",
            [&](const std::string& key) { options.settings.companion_key = key; });
  parser.on("", "--log FILE", "Request log, one JSON line per request",
            [&](const std::string& file) { options.settings.log_file = file; });
  parser.on("", "--delay-ms N", "Wait N milliseconds before each platform answer",
            [&](const std::string& ms) { options.settings.delay = std::chrono::milliseconds(std::stoi(ms)); });
  parser.on("", "--no-gzip", "Never compress answers", [&](const std::string&) { options.settings.gzip = false; });
  parser.on("", "--placeholder-images", "Answer an image host's unrecorded GET or HEAD with a placeholder picture",
            [&](const std::string&) { options.settings.placeholder_images = true; });
  parser.on("-h", "--help", "Shows this help", [&parser](const std::string&) {
    std::printf("%s\n", parser.help().c_str());
    std::exit(0);
  });
  parser.parse(args);
  // True when exactly one of the two is given. With neither, the platform is served over plain
  // HTTP.
  if (options.cert_file.empty() != options.key_file.empty()) {
    throw std::invalid_argument("--cert and --key go together");
  }
  if (options.settings.case_folders.empty()) {
    options.settings.case_folders.push_back(TestSupport::PlatformFixtures::default_folder());
  }
  return options;
}

// Must run before listen, which needs the address, port and TLS settings made here. A null `tls`
// means plain HTTP.
void configure(Pavona::Http::Server& server, int port, std::shared_ptr<Pavona::Http::TlsContext> tls) {
  Pavona::Http::Settings& settings = server.settings();
  settings.host_binding = "127.0.0.1";
  settings.port = port;
  settings.tls = std::move(tls);
  settings.powered_by_header = false;
  settings.shutdown_message = false;
}

// The service is built first, so an unreadable recording throws before any port is opened. Being
// declared ahead of both servers, it is also destroyed after them, as install requires.
int serve(const Options& options) {
  Pavona::Core::install_logger(std::make_shared<StderrLog>());
  FakePlatformService service(options.settings);
  std::fprintf(stderr, "fake_platform: %zu recordings, %zu player answers\n", service.recording_count(),
               service.player_answer_count());

  std::shared_ptr<Pavona::Http::TlsContext> tls;
  if (!options.cert_file.empty()) {
    tls = std::make_shared<Pavona::Http::TlsContext>(options.key_file, options.cert_file);
  }
  Pavona::Http::Server platform;
  configure(platform, options.port, tls);
  service.install(platform);
  // The companion is a second listener on the same service, so requests on either port advance the
  // same series of recordings and share one log. It stays on plain HTTP even when the platform
  // uses TLS.
  std::optional<Pavona::Http::Server> companion;
  if (options.companion_port) {
    companion.emplace();
    configure(*companion, *options.companion_port, nullptr);
    service.install(*companion);
  }

  // Trapped before the ready line: a signal sent as soon as the line is read must not find
  // the default action in place.
  boost::asio::signal_set signals(Pavona::Core::io(), SIGINT, SIGTERM);
  // Both servers listen before anything is flushed to standard output, so a reader of the ready
  // lines can connect to either port at once.
  platform.listen();
  if (companion) {
    companion->listen();
    std::printf("fake_platform companion listening on 127.0.0.1:%d\n", companion->port());
  }
  // The platform's line comes last, so whoever waits for it has already received the companion's.
  // The port is asked of the server because the option may have been 0. The flush matters because
  // standard output to a pipe is buffered.
  std::printf("fake_platform listening on 127.0.0.1:%d\n", platform.port());
  std::fflush(stdout);

  // _Exit skips destructors and the flushing of standard streams, hence the explicit flush.
  signals.async_wait([](const boost::system::error_code&, int) {
    // Leave at once: connections still open hold coroutines that refer to the service, and
    // tearing the loop down around them buys nothing. The request log is written unbuffered.
    std::fflush(stderr);
    std::_Exit(0);
  });
  Pavona::Core::run();
  return 0;
}

}  // namespace

// Bad options, unreadable recordings and failures to start all arrive here as exceptions, and
// become one line on standard error and exit status 1.
int main(int argc, char** argv) {
  try {
    const Options options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
    return serve(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake_platform: %s\n", e.what());
    return 1;
  }
}
