#pragma once
// Pages of the platform's web host (HTML), fetched on the road of the API requests: the
// clients of the web host's pool with their browser-like headers, and the pool's one retry.
#include "server/base/core/task.hpp"

#include <string>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace YoutubeAPI {

struct Page {
  int status = 0;
  std::string body;  // with its content codings undone
  // The "name=value" part of each Set-Cookie field of the answer, in order.
  std::vector<std::string> cookies;
};

// GETs `target` (a path, with its query where it has one, escaped by the caller) from the
// platform's web host through `pool`. Every status is an answer: what a 404 or a 503 means is the caller's to
// say. A failed first attempt (connection, TLS, protocol, a body that does not decode or comes
// to more than kMaxAnswerSize) is retried once on a fresh client; the second attempt's error
// reaches the caller as a Pavona::PlatformFailureException (YtBackend::ask_platform).
Pavona::Core::Task<Page> get_page(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string target);
// The same with a Cookie header of `cookie` (left out when empty).
Pavona::Core::Task<Page> get_page(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string target,
                                  std::string cookie);

// The status of the same GET, the body left unread (the client then opens a new connection
// for its next request). Retried and failing as get_page.
Pavona::Core::Task<int> get_status(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string target);

}  // namespace YoutubeAPI
