#pragma once
// One list entry of the platform into a listing item.
#include "server/platform/extractors/listing_item.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string_view>

namespace Pavona {

// Offers the entry to the renderer parsers in a fixed order (rich item, video, channel, grid
// playlist, playlist, shelf, reel item, item section, continuation item, hashtag tile,
// lockup view model) and returns the result of the first that applies: a listing item, a
// placeholder for a recognised entry that could not be read, or a continuation marker.
// Nothing when no parser applies. The author fallback names the channel of entries that do
// not name one; absent parts are empty texts.
//
// Throws Json::TypeError for an entry that is not a JSON object and for a continuation
// token that is not a text; every other error becomes a ProblematicTimelineItem.
ParseResult parse_item(const boost::json::value& entry, const AuthorFallback& fallback);
ParseResult parse_item(const boost::json::value& entry, std::optional<std::string_view> author_fallback,
                       std::optional<std::string_view> author_id_fallback);
ParseResult parse_item(const boost::json::value& entry);

}  // namespace Pavona
