// A small program on the framework alone, for the tests that run a server process: it
// answers GET "/" with a short fixed text and takes the framework's options (-b, -p, -s, ...).
#include "server/base/core/loop.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/option_parser.hpp"
#include "server/web/http/server.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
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
  // Open connections and other tasks are not waited for.
  Pavona::Core::stop();
}

}  // namespace

int main(int argc, char** argv) {
  Pavona::Http::Server server;
  server.settings().extra_options = [](Pavona::Http::OptionParser& parser) {
    parser.set_banner("Usage: pavona [arguments]");
  };
  // A connection that sends its request slowly stays busy for as long as a test takes: none
  // is closed to make room.
  server.settings().limits.slow_request_after = std::chrono::minutes(10);
  server.get("/", [](Pavona::Http::Context&) -> Task<std::string> { co_return "Nimbrel server is running.\n"; });

  int status = 0;
  Pavona::Core::spawn(serve(server, std::vector<std::string>(argv + 1, argv + argc), status), "server");
  Pavona::Core::run();
  return status;
}
