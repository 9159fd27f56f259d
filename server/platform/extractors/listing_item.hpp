#pragma once
// The entries of every list the server shows or serves: search results, channel tabs,
// shelves, hashtag pages, trending, related channels, community attachments.
#include "server/platform/extractors/problematic_timeline_item.hpp"
#include "server/platform/extractors/search_channel.hpp"
#include "server/platform/extractors/search_hashtag.hpp"
#include "server/platform/extractors/search_playlist.hpp"
#include "server/platform/extractors/search_video.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona {

struct Category;

// A Category is held by reference: it holds further listing items, categories included.
using ListingItem = std::variant<SearchVideo, SearchChannel, SearchPlaylist, SearchHashtag, std::shared_ptr<Category>,
                                 ProblematicTimelineItem>;

// A shelf of items under a heading.
struct Category {
  std::string title;                                        // "" when none
  std::vector<ListingItem> contents;                        // in the platform's order
  std::optional<std::string> url;                           // the page the shelf links to
  std::string description_html;                             // "" when none
  std::vector<std::pair<std::string, std::string>> badges;  // (style, label), in order
};

// The token that asks the platform for the next page of a list. Lists never hold one.
struct Continuation {
  std::string token;
};

// The channel an entry belongs to when it does not name one itself: the channel whose list
// is being read. Empty texts when the caller has none.
struct AuthorFallback {
  std::string name;
  std::string id;
};

// What a parser makes of one entry: nothing (it does not apply), a listing item, or a
// continuation marker.
using ParseResult = std::variant<std::monostate, ListingItem, Continuation>;

}  // namespace Pavona
