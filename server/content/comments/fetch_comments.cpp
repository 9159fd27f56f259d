#include "server/content/comments/fetch_comments.hpp"

#include "server/content/comments/comment_tokens.hpp"
#include "server/content/comments/parse_comments.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/read_off_loop.hpp"

#include <stdexcept>
#include <utility>

namespace Pavona::Comments {

Core::Task<std::string> fetch_youtube(YtBackend::YoutubeConnectionPool& platform, std::string video_id,
                                      std::optional<std::string> cursor, std::string format, std::string locale,
                                      bool thin_mode, std::optional<std::string> region, std::string sort_by) {
  if (cursor && cursor->size() > kMaxCommentToken) throw std::length_error("Continuation token too long");
  std::string token;
  if (!cursor || cursor->empty()) {
    token = produce_continuation(video_id, "", sort_by);
  } else if (cursor->starts_with("ADSJ")) {
    token = produce_continuation(video_id, *cursor, sort_by);
  } else {
    token = std::move(*cursor);
  }
  YoutubeAPI::ClientConfig config;
  config.client_type = YoutubeAPI::ClientType::Web;
  config.region = std::move(region);
  boost::json::object answer = co_await YoutubeAPI::next(platform, std::move(token), std::move(config));
  // Read and written on the blocking pool: the job owns the answer and its texts; besides them
  // the reading uses only the locale tables (read-only once loaded), per-thread caches and the
  // clock, and the document it writes is its own.
  auto write = [video_id = std::move(video_id), format = std::move(format), locale = std::move(locale),
                thin_mode](const boost::json::object& page) {
    return parse_youtube(video_id, page, format, locale, thin_mode, false);
  };
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<std::string> writing = YoutubeAPI::read_off_loop(std::move(answer), std::move(write));
  std::string document = co_await std::move(writing);
  co_return document;
}

Core::Task<boost::json::object> fetch_community_post_comments(YtBackend::YoutubeConnectionPool& platform,
                                                              std::string post_id, std::string ucid,
                                                              std::string sort_by) {
  co_return co_await YoutubeAPI::browse(platform, community_post_comments_token(post_id, ucid, sort_by));
}

}  // namespace Pavona::Comments
