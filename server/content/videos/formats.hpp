#pragma once
// What each known itag (the platform's number for one encoding of a video) is: container,
// size, frame rate, codecs. Constant, built on first use.
#include <boost/json/object.hpp>

#include <string>
#include <string_view>

namespace Pavona::Videos::Formats {

// The 89 known itags, as decimal text, in their fixed order, each mapped to its metadata:
// "ext" (text), "width", "height", "fps" (integers), "format" ("3D", "HLS", "DASH video" or
// "DASH audio"), "acodec" (text), "abr" (integer), "vcodec", "container" (texts). A property
// an itag does not have is absent from its entry.
const boost::json::object& FORMATS();

// The entry of a format object's "itag" value, or nullptr. The value is looked up as JSON
// prints it: the integer 18 and the text "18" both find "18"; the real number 18.0 is
// "18.0" and finds nothing.
const boost::json::object* itag_to_metadata(const boost::json::value& itag);

// The value of a download option: {"itag":<the itag as given>,"ext":"<ext>"}, compact.
std::string download_option_value(const boost::json::value& itag, std::string_view ext);
// The same appended to `out`.
void append_download_option_value(std::string& out, const boost::json::value& itag, std::string_view ext);

}  // namespace Pavona::Videos::Formats
