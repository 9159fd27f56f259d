#include "server/content/videos/extraction.hpp"

#include "server/base/core/blocking.hpp"
#include "server/base/core/channel.hpp"
#include "server/base/core/loop.hpp"
#include "server/content/videos/player_cache.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <variant>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

// The next-page answer, or what its request raised.
using NextPage = std::variant<json::object, std::exception_ptr>;
using NextPageChannel = Core::Channel<NextPage>;

std::size_t running_next_pages = 0;

// Longer than the next-page request may take: its client bounds each exchange.
constexpr auto kNextPageWait = std::chrono::minutes(3);

// Counted from the spawn, so that a fibre not yet started counts as running.
Core::Task<void> fetch_next_page(YtBackend::YoutubeConnectionPool& platform, std::string video_id,
                                 std::shared_ptr<NextPageChannel> out) {
  NextPage result;
  try {
    YoutubeAPI::TextFields fields;
    fields.emplace_back("videoId", std::move(video_id));
    fields.emplace_back("params", "");
    json::object answer = co_await YoutubeAPI::next(platform, std::move(fields));
    result = std::move(answer);
  } catch (...) {
    result = std::current_exception();
  }
  // One slot: the send completes even when the extraction stopped listening.
  --running_next_pages;
  co_await out->send(std::move(result), Core::kNoDeadline);
}

}  // namespace

std::size_t next_page_fetches_running() { return running_next_pages; }

Core::Task<std::optional<json::object>> extract_video_info(VideoMemory& memory, std::string video_id) {
  YtBackend::YoutubeConnectionPool& platform = memory.platform_pool();
  auto next_page = std::make_shared<NextPageChannel>(1);
  ++running_next_pages;
  Core::spawn(fetch_next_page(platform, video_id, next_page), "extract_video_info");

  std::optional<json::object> player = co_await fetch_player_cached(memory.players, video_id);
  if (!player) co_return std::nullopt;
  Playability playability = playability_of(video_id, *player, memory.statistics);
  if (playability.short_document) co_return std::move(playability.short_document);

  std::optional<NextPage> received = co_await next_page->receive(Core::after(kNextPageWait));
  if (!received) throw std::logic_error("extract_video_info: the next-page channel closed empty");
  if (auto* failure = std::get_if<std::exception_ptr>(&*received)) std::rethrow_exception(*failure);
  // The document is read on the blocking pool: reading both answers and writing the document
  // takes milliseconds of CPU. The answers move into the job, which reads nothing else the
  // loop touches, and are freed there; the document comes back to the loop when the awaiting
  // coroutine resumes. The trees use the default memory resource, which any thread may free.
  auto build = [video_id, player = std::move(*player), next = std::move(std::get<json::object>(*received)),
                reason = std::move(playability.reason)]() mutable {
    return video_document(video_id, std::move(player), std::move(next), reason);
  };
  json::object info = co_await Core::run_blocking(std::move(build));
  co_return info;
}

Core::Task<std::optional<json::object>> extract_player_video_info(VideoMemory& memory, std::string video_id) {
  std::optional<json::object> player = co_await fetch_player_cached(memory.players, video_id);
  if (!player) co_return std::nullopt;
  Playability playability = playability_of(video_id, *player, memory.statistics);
  if (playability.short_document) co_return std::move(playability.short_document);
  // On the blocking pool, as extract_video_info's document.
  auto build = [player = std::move(*player), reason = std::move(playability.reason)]() mutable {
    return player_video_document(std::move(player), reason);
  };
  json::object info = co_await Core::run_blocking(std::move(build));
  co_return info;
}

}  // namespace Pavona::Videos::Parser
