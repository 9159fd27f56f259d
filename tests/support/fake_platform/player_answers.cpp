/*
 * Collects one player answer per video id from the recorded exchanges and hands out its JSON text.
 * add finds the video id in the request and the answer in the response, ranks that answer, and
 * keeps it only if it beats the one already stored.
 */
#include "tests/support/fake_platform/player_answers.hpp"

#include <boost/json/value.hpp>

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"

namespace TestSupport {
namespace {

constexpr std::string_view kPlayerPath = "/youtubei/v1/player";
constexpr std::string_view kReelPath = "/youtubei/v1/reel/reel_item_watch";

const boost::json::value* member(const boost::json::value& v, std::string_view name) {
  return v.is_object() ? v.get_object().if_contains(name) : nullptr;
}

std::string text_of(const boost::json::value* v) {
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A higher rank is a better answer: 2 is playable, 1 has some other status, 0 has none. add gives
// -1 to the empty answer.
int rank_of(const boost::json::value& answer) {
  const boost::json::value* status = member(answer, "playabilityStatus");
  if (!status) return 0;
  return text_of(member(*status, "status")) == "OK" ? 2 : 1;
}

}  // namespace

void PlayerAnswers::add(const PlatformExchange& exchange) {
  const std::string path = exchange.request.path();
  if (exchange.response.status != 200 || (path != kPlayerPath && path != kReelPath)) return;

  boost::json::value document;
  try {
    document = Json::parse(exchange.response.body);
  } catch (const std::exception&) {
    return;
  }
  std::string video_id;
  const boost::json::value* answer = nullptr;
  // Declared out here because `answer` may point to it until the end of the function; its address
  // also marks the empty case when the rank is chosen.
  const boost::json::value empty_answer = boost::json::object();
  if (path == kPlayerPath) {
    video_id = text_of(member(exchange.request.body, "videoId"));
    answer = &document;
  } else {
    const boost::json::value* request = member(exchange.request.body, "playerRequest");
    video_id = request ? text_of(member(*request, "videoId")) : std::string();
    answer = member(document, "playerResponse");
    // An answer holding no player response is the platform saying nothing about the video.
    if (!answer && document.is_object()) answer = &empty_answer;
  }
  if (video_id.empty() || !answer || !answer->is_object()) return;

  const int rank = answer == &empty_answer ? -1 : rank_of(*answer);
  // An equal rank keeps the stored answer: after ranks 0, 2, 2 the second recording stays.
  auto [slot, added] = answers_.try_emplace(video_id, Answer{rank, {}});
  if (!added && slot->second.rank >= rank) return;
  slot->second.rank = rank;
  // A player body is kept byte for byte, while a reel's answer is only part of its document and
  // has to be written out again.
  slot->second.body = path == kPlayerPath ? exchange.response.body : Json::write(*answer);
}

// The pointer leads into the map and keeps its address when other videos are added, though a later
// add may replace the text behind it.
const std::string* PlayerAnswers::find(std::string_view video_id) const {
  auto found = answers_.find(std::string(video_id));
  return found == answers_.end() ? nullptr : &found->second.body;
}

}  // namespace TestSupport
