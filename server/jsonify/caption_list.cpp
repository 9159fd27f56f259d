/*
 * Walks a video's JSON document down to its caption tracks and reduces each one to a display name
 * and a language code, in the document's order.
 */
#include "server/jsonify/caption_list.hpp"

#include "lib/json/lookup.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace Pavona::JSONify::APIv1 {

namespace {

// A JSON text prints without its quotes; any other value as JSON.
std::string printed(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return boost::json::serialize(value);
}

}  // namespace

std::vector<CaptionTrack> caption_tracks(const Video& video) {
  std::vector<CaptionTrack> tracks;
  const boost::json::value* captions = video.info.if_contains("captions");
  if (!captions) return tracks;
  const boost::json::value* list = Json::dig(*captions, {"playerCaptionsTracklistRenderer", "captionTracks"});
  if (!list) return tracks;
  for (const boost::json::value& track : Json::as_array(*list)) {
    const boost::json::value& name = Json::at(track, "name");
    const boost::json::value* simple = Json::find(name, "simpleText");
    // A name comes either as one simpleText, which is preferred, or as a list of runs, of which
    // only the first is used.
    std::string text = printed(simple ? *simple : Json::at(name, {"runs", 0, "text"}));
    // Cuts at the earliest separator: "English - Default" becomes "English", and a name without
    // one stays whole.
    if (std::size_t cut = text.find(" - "); cut != std::string::npos) text.resize(cut);
    tracks.push_back({std::move(text), printed(Json::at(track, "languageCode"))});
  }
  return tracks;
}

}  // namespace Pavona::JSONify::APIv1
