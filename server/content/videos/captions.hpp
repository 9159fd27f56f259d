#pragma once
// A video's caption tracks, and a track's timed-text XML as WebVTT.
#include "server/base/records/video.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Videos::Captions {

// A timed-text document that cannot be converted: "Missing attribute: t",
// "Invalid Float64: \"x\"", or a document larger than kMaxTimedTextBytes.
class TimedTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Timed-text documents are a few hundred KB at most; anything past this is refused unread.
inline constexpr std::size_t kMaxTimedTextBytes = 8 * 1024 * 1024;

struct Metadata {
  std::string name;  // the display name, cut at the first " - "
  std::string language_code;
  std::string base_url;  // the track's timed-text document on the platform
  bool auto_generated = false;

  bool operator==(const Metadata&) const = default;

  // The document's <body> <p t=ms d=ms> cues as WebVTT with "Kind: captions" and "Language:"
  // `translation` or else the track's code. A cue ends where the next starts; the last one
  // after its "d", or at twice its start without one. A <p> whose only child is a line feed is
  // left out. Throws TimedTextError or Xml::ParseError.
  std::string timedtext_to_vtt(std::string_view xml,
                               const std::optional<std::string>& translation = std::nullopt) const;
};

// "captions" → "playerCaptionsTracklistRenderer" → "captionTracks" of the video's document,
// in order; empty when any of them is absent. Json::MissingMember for a track without "name"
// (and its "simpleText" or first run's "text"), "languageCode" or "baseUrl";
// Json::TypeError for a value of the wrong kind.
std::vector<Metadata> captions(const Video& video);

// The platform's transcript XML of a speech-recognition track ("//transcript/text" nodes with
// "start" and "dur" in seconds) as WebVTT with "Kind: captions" and "Language: " `language`.
// A cue ends where the next starts; the last after its "dur", or at twice its start without
// one. Character references in the text are decoded and <font color="#rrggbb"> and </font>
// removed; a text "name : words" becomes the voice span <v name>words</v>. Throws
// TimedTextError ("Missing attribute: start", "Invalid Float64: ...", too large) or
// Xml::ParseError.
std::string transcript_xml_to_vtt(std::string_view xml, const std::string& language);

// A decimal number of milliseconds ("1500", "2.5") as a span, rounded to the nanosecond.
// TimedTextError "Invalid Float64: \"text\"" for anything else, or a value past ±10^9 s.
std::chrono::nanoseconds milliseconds_span(std::string_view text);
// The same for a decimal number of seconds.
std::chrono::nanoseconds seconds_span(std::string_view text);

}  // namespace Pavona::Videos::Captions
