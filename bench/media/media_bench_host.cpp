// The two programs of the playback benchmark (playback_run.sh), one process each so that each
// can be pinned to a core and measured alone:
//   media_bench_host fake --resource ID=BYTES...
//     the fake media host (TLS, test CA) serving generated resources, and GET /stats answering
//     the number of connections it accepted; prints
//     "fake listening on 127.0.0.1:PORT host=NAME ca=FILE cert=FILE key=FILE", where cert and
//     key name a certificate for 127.0.0.1 from the same CA, and runs until killed.
//   media_bench_host proxy [framework options]
//     the framework with the playback routes (and a stand-in for the before-all filter), which
//     reaches the media host through NIMBREL_TEST_RESOLVE and NIMBREL_TEST_CA_FILE; prints the
//     framework's ready line.
#include "server/base/config/config.hpp"
#include "server/base/core/loop.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/routing/route_table.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/test_ca.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;

int run_fake(const std::vector<std::string>& args) {
  TestSupport::FakeMedia media;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] != "--resource") {
      std::fprintf(stderr, "unknown option %s\n", args[i].c_str());
      return 2;
    }
    const std::size_t eq = args[i + 1].find('=');
    media.add_resource(args[i + 1].substr(0, eq), TestSupport::media_resource(std::stoull(args[i + 1].substr(eq + 1))));
  }
  media.add_path("/stats", [&media](const TestSupport::FakeMedia::Request&) {
    return TestSupport::FakeMedia::Answer{
        200, {{"Content-Type", "text/plain"}}, std::to_string(media.connections()), false};
  });
  TestSupport::IssuedCert own = TestSupport::TestCA::instance().issue({"localhost", "127.0.0.1"});
  std::printf("fake listening on 127.0.0.1:%u host=%s ca=%s cert=%s key=%s\n", media.port(),
              TestSupport::FakeMedia::hosts().front().c_str(), TestSupport::TestCA::instance().ca_file().c_str(),
              own.cert_file.c_str(), own.key_file.c_str());
  std::fflush(stdout);
  while (true) ::pause();
}

int run_proxy(std::vector<std::string> args) {
  Pavona::set_config(Pavona::Config{});
  Pavona::Http::Server server;
  server.settings().app_name = "media_bench_host";
  server.settings().shutdown_message = false;
  server.before_all("/*", [](Pavona::Http::Context& ctx) -> Task<void> {
    Pavona::Users::state_of(ctx).preferences = Pavona::Users::Preferences{};
    co_return;
  });
  Pavona::Routing::register_all(server, Pavona::CONFIG());
  // A failure to start is logged by spawn; the benchmark script then sees no ready line.
  auto serve = [&server, &args]() -> Task<void> {
    co_await server.run(std::move(args));
    Pavona::Core::stop();
  };
  Pavona::Core::spawn(serve(), "media_bench_host");
  Pavona::Core::run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "fake") return run_fake({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "proxy") return run_proxy({args.begin() + 1, args.end()});
    std::fprintf(stderr, "usage: media_bench_host fake --resource ID=BYTES... | proxy [options]\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "media_bench_host: %s\n", e.what());
    return 1;
  }
}
