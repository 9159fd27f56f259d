#pragma once
// The JSON API's lists without an identity, as JSON arrays ("application/json"):
//
// GET /api/v1/trending[?region=R][&type=gaming]
//   The platform's live selection (or its gaming trends) for the region ("US" by default),
//   videos and unreadable entries only, each video once; any failure answers 500 with the
//   JSON error.
// GET /api/v1/popular
//   The server's popular list as channel uploads; 403 with {"error":"Administrator has
//   disabled this endpoint."} when the configuration switches it off.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Feeds {

Core::Task<std::string> trending(Http::Context& ctx);
Core::Task<std::string> popular(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Feeds
