#pragma once
// The listing items of a platform answer (an API answer or the initial data of a page),
// wherever the answer nests them: a channel tab, a search result page or a continuation.
#include "server/platform/extractors/listing_item.hpp"

#include <boost/json/fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona {

struct ExtractedItems {
  std::vector<ListingItem> items;           // in the answer's order
  std::optional<std::string> continuation;  // the token of the last continuation entry
};

// Chooses the container (the answer's `contents`, else `response`, else the second entry of
// `onResponseReceivedActions` (or of `onResponseReceivedCommands`, as search continuations
// have it), else its first, else the answer itself), asks every extractor
// in turn (tabs, search results, continuation) for its entries, and parses each entry with
// parse_item. Callers that list one channel's content pass that channel's name and id for
// the entries that do not name their channel.
//
// Errors are not captured here: a container or a required member of the wrong kind, a
// missing one, a tab list without a selected tab, an entry that is not an object or a
// continuation token that is not a text throw (Json::TypeError, Json::MissingMember).
// Entries that fail inside a recognised renderer are ProblematicTimelineItems in the list.
ExtractedItems extract_items(const boost::json::object& answer, std::string_view author_fallback,
                             std::string_view author_id_fallback);
ExtractedItems extract_items(const boost::json::object& answer);

// As extract_items, with every shelf opened in its place: a shelf's entries (those of shelves
// inside it too) stand in the list where the shelf stood, and no shelf does. Shelves are the
// shelfRenderer items of sections and the rich shelves of a rich grid's sections. For lists of
// one kind of entry, such as a channel's videos.
ExtractedItems extract_items_out_of_shelves(const boost::json::object& answer, std::string_view author_fallback,
                                            std::string_view author_id_fallback);

// The same walk, handing every raw entry to `each_entry` instead of parsing it.
void extract_items(const boost::json::object& answer,
                   const std::function<void(const boost::json::value& entry)>& each_entry);

}  // namespace Pavona
