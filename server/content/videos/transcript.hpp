#pragma once
// A video's transcript from the platform's "/youtubei/v1/get_transcript": the request's
// params and the reading of its answer.
#include "server/base/core/task.hpp"

#include <boost/json/object.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace Pavona::Videos {

struct Transcript {
  struct Line {
    bool heading = false;  // a section heading rather than a spoken line
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    std::string line;  // empty when the platform gives no text

    bool operator==(const Line&) const = default;
  };

  std::vector<Line> lines;
  std::string language_code;  // as requested
  bool auto_generated = false;
  std::string label;  // the selected language's title in the answer's menu, else language_code

  // The "params" of a transcript request: the video id, and a track given by its language and
  // whether it is the speech-recognition one; form-encoded URL-safe Base64 with padding.
  static std::string generate_param(const std::string& video_id, const std::string& language_code, bool auto_generated);

  // Reads the answer's transcript panel ("actions"[0] → "updateEngagementPanelAction" →
  // "content" → "transcriptRenderer" → "content" → "transcriptSearchPanelRenderer").
  // NotFoundException "Requested transcript does not exist" when its segment list has no
  // "initialSegments"; Json::MissingMember, Json::TypeError, InvalidNumber ("startMs",
  // "endMs" not 32-bit decimals) or std::out_of_range (an empty or unselected language menu)
  // otherwise.
  static Transcript from_raw(const boost::json::object& answer, const std::string& language_code, bool auto_generated);
};

// Posts {"context", "params"} to the platform and reads the answer with from_raw.
Core::Task<Transcript> fetch_transcript(YtBackend::YoutubeConnectionPool& platform, std::string video_id,
                                        std::string language_code, bool auto_generated);

}  // namespace Pavona::Videos
