#pragma once
// A request context without a connection: a request with the given target and header
// lines, a response that is never sent, and an empty router.
#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PipelineTest {

struct RequestHarness {
  explicit RequestHarness(std::string_view target,
                          const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    request.set_method("GET");
    request.set_target(target);
    for (const auto& [name, value] : headers) request.headers().add(name, value);
  }

  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  Pavona::Http::Context ctx{request, response, router};
};

}  // namespace PipelineTest
