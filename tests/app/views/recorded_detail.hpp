#pragma once
// The recorded videos as the real server (in front of the fake platform) answers the detail
// page's requests: every video id that a recorded player or watch-next request names, with the
// server's record of it and the first page of its comments, and the title the recording gives.
// No recording is named: any folder in the recordings' format serves.
#include "app/api/video_api.hpp"
#include "app/routing/video_requests.hpp"
#include "tests/app/run_task.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace NimbrelTest {

struct RecordedDetail {
  std::string id;
  // The title in the recorded player answer; empty when none was recorded.
  std::string recordedTitle;
  std::optional<Nimbrel::VideoMetadata> record;
  std::optional<Nimbrel::VideoComments> comments;
  // Why the record is missing.
  std::string failure;
  // Whether a watch-next answer was recorded for it: the record needs one.
  bool nextRecorded = false;
};

inline std::vector<RecordedDetail> recordedDetails(const Nimbrel::VideoAPI::Client& client) {
  const TestSupport::PlatformFixtures fixtures;
  std::map<std::string, std::string> titles;
  std::set<std::string> withNext;
  for (const auto& exchange : fixtures.all_exchanges()) {
    const std::string path = exchange.request.path();
    if (path != "/youtubei/v1/player" && path != "/youtubei/v1/next") continue;
    const std::string id = exchange.request.body_text("videoId");
    if (id.empty()) continue;
    // A request that continues something is answered by its token, whatever video it names.
    if (exchange.request.body_has("continuation")) continue;
    if (path == "/youtubei/v1/next" && exchange.response.status == 200) withNext.insert(id);
    std::string& title = titles[id];
    if (path != "/youtubei/v1/player" || !title.empty()) continue;
    boost::system::error_code ec;
    const auto body = boost::json::parse(exchange.response.body, ec);
    if (ec || !body.is_object()) continue;
    if (const auto* details = body.as_object().if_contains("videoDetails"); details && details->is_object())
      if (const auto* t = details->as_object().if_contains("title"); t && t->is_string())
        title = t->as_string().c_str();
  }
  std::vector<RecordedDetail> found;
  for (const auto& [id, title] : titles) {
    RecordedDetail detail{id, title, {}, {}, {}, withNext.contains(id)};
    // The lambdas read detail.id: the lint's clang cannot capture a structured binding.
    try {
      detail.record = runTask<Nimbrel::VideoMetadata>([&](const Nimbrel::Platform::Cancellation& c) {
        return Nimbrel::VideoAPI::fetchVideo(client, detail.id, Nimbrel::AppLanguage::english, c);
      });
    } catch (const std::exception& e) {
      detail.failure = e.what();
    }
    try {
      detail.comments = runTask<Nimbrel::VideoComments>([&](const Nimbrel::Platform::Cancellation& c) {
        return Nimbrel::VideoAPI::fetchComments(client, detail.id, std::nullopt, Nimbrel::AppLanguage::english, c);
      });
    } catch (...) {
    }
    found.push_back(std::move(detail));
  }
  return found;
}

inline std::size_t commentCount(const RecordedDetail& d) { return d.comments ? d.comments->comments.size() : 0; }

// The video whose page is shown: one with a record, the one with the most comments, then the
// most recommendations.
inline const RecordedDetail* pageVideo(const std::vector<RecordedDetail>& details) {
  const RecordedDetail* best = nullptr;
  for (const auto& d : details) {
    if (!d.record || d.recordedTitle.empty()) continue;
    if (!best ||
        std::make_pair(commentCount(d),
                       d.record->recommendedVideos.value_or(std::vector<Nimbrel::RecommendedVideo>{}).size()) >
            std::make_pair(commentCount(*best),
                           best->record->recommendedVideos.value_or(std::vector<Nimbrel::RecommendedVideo>{}).size()))
      best = &d;
  }
  return best;
}

// The recorded video with the most comments (its record may be missing).
inline const RecordedDetail* mostCommented(const std::vector<RecordedDetail>& details) {
  const RecordedDetail* best = nullptr;
  for (const auto& d : details)
    if (commentCount(d) > 0 && (!best || commentCount(d) > commentCount(*best))) best = &d;
  return best;
}

}  // namespace NimbrelTest
