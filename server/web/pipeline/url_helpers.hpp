#pragma once
// Local URLs for links and redirects: the page a form or link returns to, and query
// parameters appended to an address (server/base/web/url_with_params.hpp).
#include "server/base/web/url_with_params.hpp"

#include <string>
#include <string_view>

namespace Pavona {

namespace Http {
class Context;
}

// The local page the request names as its return target: the query parameter "referer", else
// the Referer header (several lines joined with ","), else `fallback`. With `unroll`, a target
// whose query holds a "referer" parameter is replaced by that parameter's (form-decoded)
// value, level by level. Only the path and query of the target are kept, stripped of every
// character other than ASCII letters, digits and "/?@&%=-_.:,*+", with exactly one leading
// "/": a foreign host, a fragment and markup never survive. A result equal to the request's
// own path gives `fallback`, so a page never returns to itself.
std::string get_referer(Http::Context& ctx, std::string_view fallback = "/", bool unroll = true);

}  // namespace Pavona
