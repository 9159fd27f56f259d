// The framework serving the "assets" folder of its working directory through the static
// assets handler on its one thread (404 for anything else), for load tests against nginx.
//   http_static [-b HOST] [-p PORT]     (prints the ready line with the bound address)
#include "server/core/loop.hpp"
#include "server/http/context.hpp"
#include "server/http/server.hpp"
#include "server/http/static_assets_handler.hpp"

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
  server.settings().app_name = "http_static";
  server.settings().shutdown_message = false;
  server.settings().powered_by_header = false;
  server.add_handler(std::make_shared<Pavona::Http::StaticAssetsHandler>());
  int status = 0;
  Pavona::Core::spawn(serve(server, std::vector<std::string>(argv + 1, argv + argc), status),
                      "http_static");
  Pavona::Core::run();
  return status;
}
