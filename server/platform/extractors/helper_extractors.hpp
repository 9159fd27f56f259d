#pragma once
// Small readers shared by the renderer parsers and the content model's fetchers.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>

namespace Pavona::HelperExtractors {

// The number of videos of a list item: its `videoCountText` read by short_text_to_number
// ("1,234 videos" gives 1234; a count of subscribers or no text gives 0; a text without a
// number or beyond int32 gives 0 and is noted as unreadable), else its `videoCount` text read
// whole, else 0. Throws InvalidNumber for a `videoCount` that is not a decimal number;
// Json::TypeError for values of the wrong kind.
std::int32_t get_video_count(const boost::json::value& item);

// navigationEndpoint/browseEndpoint/browseId of a run or item, "" when a step is missing.
// Throws Json::TypeError when the id is not a text.
std::string get_browse_id(const boost::json::value& item);

}  // namespace Pavona::HelperExtractors
