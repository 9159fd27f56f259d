#pragma once
// Where the manifest and latest-version routes send a request when companion services are
// configured: a companion's public address serves the same route itself.
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Web {
class QueryParams;
}

namespace Pavona::Media {

// With at least one companion entry: the public address of one chosen at random, followed by
// `path` (which begins with "/"), "?" and `query` form-encoded. Nothing without entries.
std::optional<std::string> companion_redirect_target(std::string_view path, const Web::QueryParams& query);

}  // namespace Pavona::Media
