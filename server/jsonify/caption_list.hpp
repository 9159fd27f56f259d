#pragma once
// The caption tracks a video's document lists, as far as the video object needs them.
//
// STUB: the captions work brings the video's full caption descriptions (with base URL and
// the auto-generated flag); it replaces this file and caption_list.cpp and the call in
// video.cpp with them.
#include "server/records/video.hpp"

#include <string>
#include <vector>

namespace Pavona::JSONify::APIv1 {

struct CaptionTrack {
  std::string name;  // the display name, cut at the first " - "
  std::string language_code;
};

// "captions" → "playerCaptionsTracklistRenderer" → "captionTracks"; empty when absent.
// Json::MissingMember for a track without "name" (or its "simpleText" / first run's "text")
// or "languageCode"; Json::TypeError for a value of the wrong kind.
std::vector<CaptionTrack> caption_tracks(const Video& video);

}  // namespace Pavona::JSONify::APIv1
