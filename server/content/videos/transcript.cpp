/*
 * Fetches a video's transcript in three steps: it encodes which track is wanted, posts that to the
 * platform, and turns the JSON answer into headings and lines with their times. fetch_transcript
 * drives the path, calling generate_param before the request and from_raw on the answer. The
 * reading runs as a job away from the event loop. The answer never names the requested track to
 * this code, so the language code and the speech-recognition flag travel beside it and are copied
 * into the result.
 */
#include "server/content/videos/transcript.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/read_off_loop.hpp"
#include "server/platform/yt_backend/request_context.hpp"

#include <boost/json/value.hpp>

#include <stdexcept>

namespace Pavona::Videos {

// Builds the token from two nested objects whose keys carry a field number and a type for
// Quillon::encode_token. The inner object names the track and becomes field 2 of the outer one,
// which names the video. For a speech-recognition track the inner field 1 is "asr", otherwise it
// is the empty text.
std::string Transcript::generate_param(const std::string& video_id, const std::string& language_code,
                                       bool auto_generated) {
  boost::json::object inner;
  inner["1:string"] = auto_generated ? "asr" : "";
  inner["2:string"] = language_code;
  inner["3:string"] = "";

  boost::json::object outer;
  outer["1:0:string"] = video_id;
  outer["2:base64"] = std::move(inner);
  outer["3:varint"] = 1;
  outer["5:string"] = "engagement-panel-searchable-transcript-search-panel";
  outer["6:varint"] = 1;
  outer["7:varint"] = 1;
  outer["8:varint"] = 1;
  return Quillon::encode_token(outer);
}

Transcript Transcript::from_raw(const boost::json::object& answer, const std::string& language_code,
                                bool auto_generated) {
  const boost::json::value* actions = answer.if_contains("actions");
  if (!actions) throw Json::MissingMember("actions");
  const boost::json::value& panel = Json::at(
      *actions,
      {0, "updateEngagementPanelAction", "content", "transcriptRenderer", "content", "transcriptSearchPanelRenderer"});
  const boost::json::value& segments = Json::at(panel, {"body", "transcriptSegmentListRenderer"});
  // Only a missing segment list means that there is no transcript. A gap higher up the path is
  // raised as an unexpected answer shape instead, so callers can tell the two apart.
  const boost::json::value* initial = Json::find(segments, "initialSegments");
  if (!initial) throw NotFoundException("Requested transcript does not exist");

  Transcript transcript;
  transcript.language_code = language_code;
  transcript.auto_generated = auto_generated;
  // The code is the fallback label: it stays when the answer has no footer or no language menu. A
  // menu that is present must name a selected entry.
  transcript.label = language_code;
  if (const boost::json::value* footer = Json::find(panel, "footer")) {
    if (const boost::json::value* items = Json::dig(
            *footer, {"transcriptFooterRenderer", "languageMenu", "sortFilterSubMenuRenderer", "subMenuItems"})) {
      const boost::json::array& menu = Json::as_array(*items);
      if (menu.empty()) throw std::out_of_range("Index out of bounds");
      const boost::json::value* selected = nullptr;
      for (const boost::json::value& item : menu) {
        // The flag is read before the test of selected, so every entry is checked for a boolean
        // "selected" even after a match. The first match wins: flags false, true, true give the
        // second entry's title.
        if (Json::as_bool(Json::at(item, "selected")) && !selected) selected = &item;
      }
      if (!selected) throw std::out_of_range("Index out of bounds");
      transcript.label = std::string(Json::as_string(Json::at(*selected, "title")));
    }
  }

  for (const boost::json::value& element : Json::as_array(*initial)) {
    const boost::json::value* heading = Json::find(element, "transcriptSectionHeaderRenderer");
    const boost::json::value& line = heading ? *heading : Json::at(element, "transcriptSegmentRenderer");
    Line read;
    read.heading = heading != nullptr;
    // Times arrive as decimal text, so "1500" becomes 1500 ms.
    read.start = std::chrono::milliseconds{to_int32(Json::as_string(Json::at(line, "startMs")))};
    read.end = std::chrono::milliseconds{to_int32(Json::as_string(Json::at(line, "endMs")))};
    read.line = extract_text(Json::at(line, "snippet")).value_or("");
    transcript.lines.push_back(std::move(read));
  }
  return transcript;
}

Core::Task<Transcript> fetch_transcript(YtBackend::YoutubeConnectionPool& platform, std::string video_id,
                                        std::string language_code, bool auto_generated) {
  YoutubeAPI::RequestBody body;
  body.emplace_back("context", YoutubeAPI::make_context());
  // Must come before language_code is moved into the reading job below.
  body.emplace_back("params", Transcript::generate_param(video_id, language_code, auto_generated));
  boost::json::object answer =
      co_await YoutubeAPI::_post_json(platform, "/youtubei/v1/get_transcript", std::move(body));
  // Read on the blocking pool: the job owns the answer and the language code, and the lines it
  // makes are its own.
  auto read = [language_code = std::move(language_code), auto_generated](const boost::json::object& got) {
    return Transcript::from_raw(got, language_code, auto_generated);
  };
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<Transcript> reading = YoutubeAPI::read_off_loop(std::move(answer), std::move(read));
  Transcript transcript = co_await std::move(reading);
  co_return transcript;
}

}  // namespace Pavona::Videos
