#include "server/content/videos/player_cache.hpp"

#include "lib/json/error.hpp"
#include "lib/json/writer.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/text/clock.hpp"
#include "server/platform/yt_backend/companion.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Pavona::Videos::Parser {

namespace {

constexpr auto kFreshFor = std::chrono::seconds(60);
constexpr std::size_t kPruneAbove = 64;
// Longer than the fetch a waiter joins may take: two tries at the companion, each bounded by
// its client's exchange limit.
constexpr auto kFetchInFlightWait = std::chrono::minutes(5);

void prune(std::unordered_map<std::string, CachedPlayer>& cache, Time now) {
  for (auto it = cache.begin(); it != cache.end();) {
    if (now - it->second.stored > kFreshFor) {
      it = cache.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<PlayerWaiter> take_waiters(PlayerAnswers& answers, const std::string& video_id) {
  auto& flights = answers.in_flight;
  std::vector<PlayerWaiter> waiters;
  if (auto found = flights.find(video_id); found != flights.end()) {
    waiters = std::move(found->second);
    flights.erase(found);
  }
  return waiters;
}

Core::Task<void> hand_out(std::vector<PlayerWaiter> waiters, PlayerText text) {
  // A waiter's channel has one free slot, so none of these sends waits.
  for (const PlayerWaiter& waiter : waiters) co_await waiter->send(text, Core::kNoDeadline);
}

// "playabilityStatus" → "status", nothing when either is absent.
std::optional<std::string> status_of(const boost::json::object& answer) {
  const boost::json::value* playability = answer.if_contains("playabilityStatus");
  if (!playability || !playability->is_object()) return std::nullopt;
  const boost::json::value* status = playability->get_object().if_contains("status");
  if (!status) return std::nullopt;
  if (!status->is_string()) throw Json::TypeError("status", boost::json::kind::string, status->kind());
  return std::string(status->get_string());
}

}  // namespace

Core::Task<std::optional<boost::json::object>> fetch_player_cached(PlayerAnswers& answers, std::string video_id) {
  auto& cache = answers.kept;
  const Time now = current_time();
  if (cache.size() > kPruneAbove) prune(cache, now);

  if (auto entry = cache.find(video_id); entry != cache.end()) {
    if (now - entry->second.stored <= kFreshFor) {
      // Held: the entry may go while the parse is away from the loop.
      const PlayerText text = entry->second.text;
      boost::json::object answer = co_await Core::parse_json_object(*text);
      co_return answer;
    }
    cache.erase(entry);
  }
  auto& flights = answers.in_flight;
  if (auto flight = flights.find(video_id); flight != flights.end()) {
    auto waiter = std::make_shared<Core::Channel<PlayerText>>(1);
    flight->second.push_back(waiter);
    std::optional<PlayerText> received = co_await waiter->receive(Core::after(kFetchInFlightWait));
    if (!received || !*received) co_return std::nullopt;
    boost::json::object answer = co_await Core::parse_json_object(**received);
    co_return answer;
  }
  flights.emplace(video_id, std::vector<PlayerWaiter>{});

  std::optional<boost::json::object> answer;
  PlayerText text;
  std::optional<std::string> status;
  std::exception_ptr failure;
  try {
    if (!CONFIG().pavona_companion.empty()) {
      YoutubeAPI::CompanionData body;
      body.emplace_back("videoId", video_id);
      std::string endpoint = "/youtubei/v1/player";
      if (!answers.companion) throw std::logic_error("The player answers have no companion pool");
      boost::json::object received =
          co_await YoutubeAPI::_post_pavona_companion(*answers.companion, std::move(endpoint), body);
      // Written out on the blocking pool: the text of an answer of a hundred KB or more takes
      // milliseconds. The job owns the answer while it writes and hands it back with its text.
      auto write = [received = std::move(received)]() mutable {
        std::string written = Json::write(received);
        // The text is kept: without the room its writing grew into and left unused (up to as
        // much again).
        written.shrink_to_fit();
        return std::pair<boost::json::object, std::string>(std::move(received), std::move(written));
      };
      // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
      Core::Task<std::pair<boost::json::object, std::string>> writing = Core::run_blocking(std::move(write));
      std::pair<boost::json::object, std::string> written = co_await std::move(writing);
      text = std::make_shared<const std::string>(std::move(written.second));
      answer = std::move(written.first);
      status = status_of(*answer);
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    std::vector<PlayerWaiter> waiters = take_waiters(answers, video_id);
    co_await hand_out(std::move(waiters), std::move(text));
    std::rethrow_exception(failure);
  }
  if (text && status == "OK") cache.insert_or_assign(video_id, CachedPlayer{current_time(), text});
  std::vector<PlayerWaiter> waiters = take_waiters(answers, video_id);
  co_await hand_out(std::move(waiters), std::move(text));
  co_return answer;
}

}  // namespace Pavona::Videos::Parser
