/*
 * Builds the request bodies of the platform's web API and passes each one with its path to
 * _post_json. Every operation ends in post, and the two overloads that browse by id share
 * browse_by_id. A body is a list whose fields keep the order in which they are appended. Where a
 * configuration is given, it makes the context first and is then moved into the posting call, so
 * both describe the same client.
 */
#include "server/platform/yt_backend/endpoints.hpp"

#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/request_context.hpp"

namespace YoutubeAPI {

namespace {

// Not a coroutine, like the operations that call it: a body is already complete when the task is
// returned, and an exception while building it comes from the call itself, not from awaiting the
// task.
Answer post(Pavona::YtBackend::YoutubeConnectionPool& pool, const char* endpoint, RequestBody body,
            std::optional<ClientConfig> config) {
  return _post_json(pool, endpoint, std::move(body), std::move(config));
}

Answer browse_by_id(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string browse_id, std::string params,
                    std::optional<ClientConfig> config) {
  RequestBody body;
  body.emplace_back("browseId", std::move(browse_id));
  // Has to read the configuration before the last line moves it away; afterwards the context would
  // be made from a moved-from value.
  body.emplace_back("context", make_context(config));
  if (!params.empty()) body.emplace_back("params", std::move(params));
  return post(pool, "/youtubei/v1/browse", std::move(body), std::move(config));
}

}  // namespace

Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string continuation) {
  RequestBody body;
  // No configuration here goes together with std::nullopt in the post below; changing one without
  // the other would make context and request disagree.
  body.emplace_back("context", make_context());
  body.emplace_back("continuation", std::move(continuation));
  return post(pool, "/youtubei/v1/browse", std::move(body), std::nullopt);
}

Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string browse_id, std::string params) {
  return browse_by_id(pool, std::move(browse_id), std::move(params), std::nullopt);
}

Answer browse(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string browse_id, std::string params,
              ClientConfig config) {
  // The configuration becomes a filled optional, so even a default ClientConfig counts as given,
  // unlike the std::nullopt of the overload above.
  return browse_by_id(pool, std::move(browse_id), std::move(params), std::move(config));
}

Answer next(Pavona::YtBackend::YoutubeConnectionPool& pool, TextFields fields, std::optional<ClientConfig> config) {
  RequestBody body;
  // One slot more than the caller's fields leaves room for the context: three fields reserve four.
  body.reserve(fields.size() + 1);
  // The fields were taken by value, so their strings can be moved out. Names are not compared, so
  // a caller must not put in a `context` of its own, which would then stand in the body twice.
  for (auto& [key, value] : fields) body.emplace_back(std::move(key), std::move(value));
  body.emplace_back("context", make_context(config));
  return post(pool, "/youtubei/v1/next", std::move(body), std::move(config));
}

Answer next(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string continuation, ClientConfig config) {
  RequestBody body;
  body.emplace_back("context", make_context(config));
  body.emplace_back("continuation", std::move(continuation));
  return post(pool, "/youtubei/v1/next", std::move(body), std::move(config));
}

Answer search(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string query, std::string params,
              ClientConfig config) {
  RequestBody body;
  body.emplace_back("query", std::move(query));
  body.emplace_back("context", make_context(config));
  // Added without the emptiness test of browse_by_id, so this body has three fields whatever the
  // caller passes.
  body.emplace_back("params", std::move(params));
  return post(pool, "/youtubei/v1/search", std::move(body), std::move(config));
}

// The URL is sent as the text it came in; it is neither parsed nor checked here.
Answer resolve_url(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string url) {
  RequestBody body;
  body.emplace_back("context", make_context());
  body.emplace_back("url", std::move(url));
  return post(pool, "/youtubei/v1/navigation/resolve_url", std::move(body), std::nullopt);
}

// An empty `params` is sent like any other, and the context is the one made without a
// configuration.
Answer get_transcript(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string params) {
  RequestBody body;
  body.emplace_back("context", make_context());
  body.emplace_back("params", std::move(params));
  return post(pool, "/youtubei/v1/get_transcript", std::move(body), std::nullopt);
}

}  // namespace YoutubeAPI
