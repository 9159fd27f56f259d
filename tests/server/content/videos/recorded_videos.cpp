/*
 * Folds the recorded platform exchanges into one entry per video, and reads from recorded
 * documents the values that tests compare with the server's. recorded_videos goes through the
 * exchanges case by case, collects player answers and next pages in two maps keyed by video id,
 * and joins them at the end. It reads the recordings anew on each call and keeps nothing between
 * calls. The remaining helpers look into single documents and mostly give an empty string, 0 or
 * false for what is absent.
 */
#include "tests/server/content/videos/recorded_videos.hpp"

#include "lib/json/parse.hpp"
#include "server/base/text/integers.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace VideosTest {

namespace {

namespace json = boost::json;

// Gives null for a value that is not an object as well as for a missing member, so it can be used
// on a request body of any shape.
const json::value* member(const json::value& v, std::string_view key) {
  return v.is_object() ? v.get_object().if_contains(key) : nullptr;
}

std::string text(const json::value* v) { return v && v->is_string() ? std::string(v->get_string()) : std::string(); }

// 2 for status OK, 1 for any other answer with a playabilityStatus, 0 for one without.
int rank(const json::object& answer) {
  const json::value* status = answer.if_contains("playabilityStatus");
  if (!status) return 0;
  return text(member(*status, "status")) == "OK" ? 2 : 1;
}

struct Found {
  std::string case_name;
  // Below the lowest rank, so that even an answer of rank 0 replaces having none.
  int rank = -1;
  std::optional<json::object> player;
  std::optional<json::object> next;
  bool empty_answer = false;
};

// Goes on into a value that matched, so nested matches are listed too: for key "a", {"a":{"a":1}}
// gives the inner object and then 1.
void walk(const json::value& v, std::string_view key, std::vector<const json::value*>& out) {
  if (v.is_object()) {
    for (const auto& entry : v.get_object()) {
      if (entry.key() == key) out.push_back(&entry.value());
      walk(entry.value(), key, out);
    }
  } else if (v.is_array()) {
    for (const json::value& element : v.get_array()) walk(element, key, out);
  }
}

}  // namespace

void PrintTo(const RecordedVideo& video, std::ostream* out) { *out << video.case_name << " " << video.video_id; }

// The pointers lead into v, which must outlive the result and stay unchanged.
std::vector<const json::value*> find_all(const json::value& v, std::string_view key) {
  std::vector<const json::value*> out;
  walk(v, key, out);
  return out;
}

std::vector<RecordedVideo> recorded_videos() {
  TestSupport::PlatformFixtures fixtures;
  std::map<std::string, Found> videos;
  std::map<std::string, json::object> next_pages;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      const std::string path = exchange.request.path();
      const json::value& body = exchange.request.body;
      // Skipped before the id is looked at, so a video with no answer of status 200 gets no entry
      // at all.
      if (exchange.response.status != 200) continue;
      if (path == "/youtubei/v1/next") {
        const std::string id = text(member(body, "videoId"));
        // A request that continues something (comments, a panel) is answered by its token,
        // whatever video it names beside it.
        if (id.empty() || member(body, "playlistId") || member(body, "continuation") || next_pages.contains(id))
          continue;
        // The first page recorded for an id stays, since later ones are skipped above. A page
        // alone makes no entry in the result; it is only attached to a video found through a
        // player or reel request.
        next_pages.emplace(id, Json::parse_object(exchange.response.body));
        continue;
      }
      std::string id;
      std::optional<json::object> answer;
      if (path == "/youtubei/v1/player") {
        id = text(member(body, "videoId"));
        answer = Json::parse_object(exchange.response.body);
      } else if (path == "/youtubei/v1/reel/reel_item_watch") {
        const json::value* request = member(body, "playerRequest");
        id = request ? text(member(*request, "videoId")) : std::string();
        const json::object document = Json::parse_object(exchange.response.body);
        // An object is the player answer. A missing member marks the video as answered with
        // nothing, provided the id is known. A member of another type does neither, but the video
        // still gets its entry below.
        if (const json::value* player = document.if_contains("playerResponse"); player && player->is_object())
          answer = player->get_object();
        else if (!document.contains("playerResponse") && !id.empty())
          videos[id].empty_answer = true;
      } else {
        continue;
      }
      if (id.empty()) continue;
      Found& found = videos[id];
      // The case that first names the video gives the label, even if a later case supplies the
      // answer that is kept.
      if (found.case_name.empty()) found.case_name = name;
      // Strictly greater, so for answers ranked 1, 2 and 2 the second one stays. The rank has to
      // be stored before the answer is moved away.
      if (answer && rank(*answer) > found.rank) {
        found.rank = rank(*answer);
        found.player = std::move(answer);
      }
    }
  }
  std::vector<RecordedVideo> out;
  for (auto& [id, found] : videos) {
    RecordedVideo video{found.case_name, id, std::move(found.player), std::nullopt, found.empty_answer};
    if (auto next = next_pages.find(id); next != next_pages.end()) video.next = next->second;
    out.push_back(std::move(video));
  }
  // The map is ordered by id alone. Ids are unique in it, so case name and id together fix one
  // order.
  std::sort(out.begin(), out.end(), [](const RecordedVideo& a, const RecordedVideo& b) {
    return std::tie(a.case_name, a.video_id) < std::tie(b.case_name, b.video_id);
  });
  return out;
}

std::string playable_video_id() {
  for (const RecordedVideo& video : recorded_videos()) {
    // Playable is judged here by the presence of streamingData, not by the status.
    if (video.player && video.next && video.player->contains("streamingData")) return video.video_id;
  }
  return "";
}

std::vector<RecordedVideo> recorded_videos_or_none() {
  std::vector<RecordedVideo> videos = recorded_videos();
  // An empty list would generate no tests, so nothing would report that the recordings are
  // missing.
  if (videos.empty()) videos.emplace_back();
  return videos;
}

std::string case_label(const testing::TestParamInfo<RecordedVideo>& info) {
  if (info.param.video_id.empty()) return "None";
  std::string label = info.param.case_name + "_" + info.param.video_id;
  // Test names may hold only letters, digits and underscores, while ids can contain "-". The cast
  // matters because isalnum is undefined for negative char values.
  for (char& c : label)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return label;
}

std::string text_at(const boost::json::value& v, Json::Path path) {
  const boost::json::value* found = Json::dig(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

std::int64_t digits(std::string_view text) {
  std::string kept;
  // Whatever is not a digit is dropped, separators and points alike: "1,234 views" gives 1234, but
  // "1.2M" would give 12, so it suits only counts written out in full.
  for (const char c : text)
    if (c >= '0' && c <= '9') kept.push_back(c);
  return kept.empty() ? 0 : Pavona::to_int64(kept);
}

std::string refusal_of(const boost::json::value& player) {
  const boost::json::value* subreason =
      Json::dig(player, {"playabilityStatus", "errorScreen", "playerErrorMessageRenderer", "subreason"});
  if (!subreason) return text_at(player, {"playabilityStatus", "reason"});
  // simpleText wins over runs; otherwise the runs are joined without a separator, as they carry
  // their own spaces.
  if (const boost::json::value* simple = Json::find(*subreason, "simpleText")) return std::string(simple->as_string());
  std::string joined;
  for (const boost::json::value& run : Json::as_array(*subreason, "runs")) joined += Json::as_string(run, "text");
  return joined;
}

std::int64_t recorded_views(const boost::json::value& player, const boost::json::value& next) {
  const std::vector<const boost::json::value*> counters = find_all(next, "videoViewCountRenderer");
  // Only the first counter in document order is used when there are several.
  if (counters.empty()) return digits(text_at(player, {"videoDetails", "viewCount"}));
  const boost::json::value* count = Json::find(*counters.front(), "viewCount");
  std::string shown = text_at(*count, {"simpleText"});
  // The text may come whole or in pieces; the pieces are joined first, so "1,234" and " watching"
  // read as 1234.
  if (const boost::json::value* runs = Json::find(*count, "runs"))
    for (const boost::json::value& run : runs->as_array()) shown += run.at("text").as_string();
  return digits(shown);
}

bool has_audio_streams(const boost::json::value& player) {
  // Audio inside the combined streams of "formats" does not count, as that list is not looked at.
  const json::value* adaptive = Json::dig(player, {"streamingData", "adaptiveFormats"});
  if (!adaptive || !adaptive->is_array()) return false;
  return std::any_of(adaptive->get_array().begin(), adaptive->get_array().end(),
                     [](const json::value& format) { return text_at(format, {"mimeType"}).starts_with("audio/"); });
}

bool live_or_upcoming(const boost::json::value& player) {
  for (const char* flag : {"isLive", "isUpcoming"}) {
    const json::value* set = Json::dig(player, {"videoDetails", flag});
    // Only a boolean true counts; a missing flag or one of another type reads as false.
    if (set && set->is_bool() && set->get_bool()) return true;
  }
  return false;
}

bool watch_page_redirects(const boost::json::value& player) {
  return !has_audio_streams(player) && !live_or_upcoming(player);
}

}  // namespace VideosTest
