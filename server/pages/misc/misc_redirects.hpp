#pragma once
// Pages that send the visitor elsewhere or describe the server to browsers: the switch to
// another public instance (whose links Frontend::redirect_url makes), the platform's own
// results address, and the search description.
// The three route actions answer GET; a redirect sets Location and status 302 and returns "".
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona {

namespace Http {
class Context;
}

namespace Frontend::Misc {

// GET /redirect: to "https://", another instance's domain and the request's return path
// (get_referer, unrolled, fallback "/"). The instance is drawn at random from the instance
// list without the configured domain; with none left, the instance switcher's host.
Core::Task<std::string> redirect_to_instance(Http::Context& ctx);

// GET /results: "search_query" (or, only when that is absent, "q") goes to "/search?q=" with
// the text form-encoded, and "&page=" with "page" as received when that is not empty; an
// absent or empty text goes to "/search".
Core::Task<std::string> results(Http::Context& ctx);

// GET /opensearch.xml: the OpenSearch 1.1 description of the server's search, addressed
// under the services' public address (bare paths when it is empty).
Core::Task<std::string> opensearch(Http::Context& ctx);

}  // namespace Frontend::Misc
}  // namespace Pavona
