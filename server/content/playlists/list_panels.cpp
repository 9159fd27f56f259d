#include "server/content/playlists/list_panels.hpp"

#include "server/base/core/shared_reads.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/read_off_loop.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <limits>

namespace Pavona {

namespace {

namespace json = boost::json;

// The answer with everything but the playlist panel dropped: a playlist's panel is a small
// part of an answer that also holds the video's description, recommendations and comments.
json::value panel_of(const json::object& answer) {
  json::object cut;
  const json::value* contents = answer.if_contains("contents");
  if (!contents) return cut;
  json::object& kept_contents = cut["contents"].emplace_object();
  const json::value* results =
      contents->is_object() ? contents->get_object().if_contains("twoColumnWatchNextResults") : nullptr;
  if (!results) return cut;
  json::object& kept_results = kept_contents["twoColumnWatchNextResults"].emplace_object();
  if (const json::value* playlist = results->is_object() ? results->get_object().if_contains("playlist") : nullptr)
    kept_results["playlist"] = *playlist;
  return cut;
}

std::string key_of(const std::vector<std::pair<std::string, std::string>>& fields) {
  // No field holds a NUL, which keeps names and values apart.
  std::string key = "list panel\n";
  for (const auto& [name, value] : fields) key.append(name).append(1, '\0').append(value).append(1, '\0');
  return key;
}

}  // namespace

Core::Task<ListPanel> fetch_list_panel(YtBackend::YoutubeConnectionPool& platform,
                                       std::vector<std::pair<std::string, std::string>> fields) {
  std::string key = key_of(fields);
  auto read = [&platform, &fields]() -> Core::Task<json::value> {
    json::object answer = co_await YoutubeAPI::next(platform, std::move(fields));
    // Cut on the blocking pool, where the rest of the answer (the video's description,
    // recommendations and comments) is freed: the job owns the answer, and the panel is a copy.
    // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
    Core::Task<json::value> cutting = YoutubeAPI::read_off_loop(std::move(answer), panel_of);
    co_return co_await std::move(cutting);
  };
  // A long playlist's panel is a tree of thousands of pieces: whoever lets go of it last gives
  // it to the blocking pool to free (Core::shared_read).
  Core::Task<ListPanel> reading = Core::shared_read(platform.reads(), std::move(key), read);
  co_return co_await std::move(reading);
}

std::optional<std::int32_t> current_index(const json::value& panel) {
  const json::value* at = &panel;
  for (const char* name : {"contents", "twoColumnWatchNextResults", "playlist", "playlist", "currentIndex"}) {
    at = at->is_object() ? at->get_object().if_contains(name) : nullptr;
    if (!at) return std::nullopt;
  }
  if (at->is_int64() && at->get_int64() >= 0 && at->get_int64() <= std::numeric_limits<std::int32_t>::max())
    return static_cast<std::int32_t>(at->get_int64());
  if (at->is_uint64() && at->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return static_cast<std::int32_t>(at->get_uint64());
  return std::nullopt;
}

}  // namespace Pavona
