// The framework answering one fixed route on its one thread, for load tests against nginx,
// and POST /discard, a route that reads no body, for the memory of clients sending large ones.
// With --assets the static assets handler serves the "assets" folder of the working directory
// in front of the routes.
//   http_hello [-b HOST] [-p PORT] [--max-connections N] [--assets]   (prints the ready line)
#include "server/base/core/loop.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/option_parser.hpp"
#include "server/web/http/server.hpp"
#include "server/web/http/static_assets_handler.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pavona::Core::Task;

Task<void> serve(Pavona::Http::Server& server, std::vector<std::string> args, int& status) {
  try {
    co_await server.run(std::move(args));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  Pavona::Core::stop();
}

}  // namespace

int main(int argc, char** argv) {
  Pavona::Http::Server server;
  server.settings().app_name = "http_hello";
  server.settings().shutdown_message = false;
  server.get("/", [](Pavona::Http::Context&) -> Task<std::string> { co_return "Hello, World!"; });
  server.post(
      "/discard", [](Pavona::Http::Context&) -> Task<std::string> { co_return "discarded"; },
      Pavona::Http::RequestBody::none());
  server.settings().extra_options = [&server](Pavona::Http::OptionParser& parser) {
    parser.on("", "--max-connections N", "Open connections at most",
              [&server](const std::string& n) { server.settings().limits.max_connections = std::stoul(n); });
    parser.on("", "--assets", "Serves the assets folder of the working directory", [&server](const std::string&) {
      server.add_handler(std::make_shared<Pavona::Http::StaticAssetsHandler>());
    });
  };
  int status = 0;
  Pavona::Core::spawn(serve(server, std::vector<std::string>(argv + 1, argv + argc), status), "http_hello");
  Pavona::Core::run();
  return status;
}
