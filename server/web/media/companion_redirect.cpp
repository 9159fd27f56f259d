/*
 * Builds redirect targets on companions, drawing one afresh per call, so repeated requests may go
 * to different ones.
 */
#include "server/web/media/companion_redirect.hpp"

#include "server/base/config/config.hpp"
#include "server/base/web/query_params.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"

namespace Pavona::Media {

std::optional<std::string> companion_redirect_target(std::string_view path, const Web::QueryParams& query) {
  if (CONFIG().pavona_companion.empty()) return std::nullopt;
  std::string target = YtBackend::random_companion().public_url.text();
  target += path;
  // Added whatever the query holds, so `path` must carry none.
  target += '?';
  target += query.to_string();
  return target;
}

}  // namespace Pavona::Media
