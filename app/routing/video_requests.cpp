/*
 * Builds the requests for a video's record and its comments: each checks the id, composes path and
 * query, and awaits the client's typed fetch.
 */
#include "app/routing/video_requests.hpp"

#include "app/routing/video_route.hpp"

#include <stdexcept>

namespace Nimbrel::VideoAPI {

namespace {

// An id that passes holds only letters, digits, "-" and "_", so it can join a path without
// escaping and cannot add a segment.
void checkID(const std::string& id) {
  if (!VideoRoute::isValidID(id)) throw std::invalid_argument("VideoAPI: not a video id: " + id);
}

}  // namespace

Platform::Task<VideoMetadata> fetchVideo(const Client& client, std::string id, AppLanguage language,
                                         const Platform::Cancellation& cancellation) {
  // Runs inside the coroutine body, so its exception goes to the task's promise.
  checkID(id);
  Platform::Task<VideoMetadata> fetching =
      client.fetch<VideoMetadata>("api/v1/videos/" + id, {{"local", "true"}}, language, cancellation);
  VideoMetadata video = co_await fetching;
  co_return video;
}

Platform::Task<VideoComments> fetchComments(const Client& client, std::string id,
                                            std::optional<std::string> continuation, AppLanguage language,
                                            const Platform::Cancellation& cancellation) {
  checkID(id);
  std::vector<QueryItem> query;
  // Without a token the query stays empty.
  if (continuation) query.push_back({"continuation", *continuation});
  Platform::Task<VideoComments> fetching =
      client.fetch<VideoComments>("api/v1/comments/" + id, std::move(query), language, cancellation);
  VideoComments page = co_await fetching;
  co_return page;
}

}  // namespace Nimbrel::VideoAPI
