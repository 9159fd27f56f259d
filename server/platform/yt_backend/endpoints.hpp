#pragma once
// The operations of the platform's internal web API. Each builds one kind of request body,
// with `context` made for the given configuration (or for none), and returns what _post_json
// returns for its path through `pool` (the web host's), raising what it raises.
#include "server/base/core/task.hpp"
#include "server/platform/yt_backend/client_identity.hpp"
#include "server/platform/yt_backend/request_body.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace YoutubeAPI {

using Answer = Pavona::Core::Task<boost::json::object>;

// Fields of the body form of `next`, in order.
using TextFields = std::vector<std::pair<std::string, std::string>>;

// "/youtubei/v1/browse" with {context, continuation}.
Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string continuation);
// "/youtubei/v1/browse" with {browseId, context} and `params` when it is not empty.
Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string browse_id, std::string params);
Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string browse_id, std::string params,
              ClientConfig config);

// "/youtubei/v1/next" with the caller's fields in their order, then `context`.
Answer next(Pavona::YtBackend::YoutubeConnectionPool& pool, TextFields fields,
            std::optional<ClientConfig> config = std::nullopt);
// "/youtubei/v1/next" with {context, continuation}.
Answer next(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string continuation, ClientConfig config);

// "/youtubei/v1/search" with {query, context, params}, params also when empty.
Answer search(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string query, std::string params,
              ClientConfig config);

// "/youtubei/v1/navigation/resolve_url" with {context, url}.
Answer resolve_url(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string url);

// "/youtubei/v1/get_transcript" with {context, params}.
Answer get_transcript(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string params);

}  // namespace YoutubeAPI
