#pragma once
// What the cards of a request show of it (Frontend::CardOptions, server/pages/kit/item_card.hpp),
// read from the request's state once per list, and the card of a playlist of the server with its
// thumbnail looked up.
#include "server/base/core/task.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/pages/kit/item_card.hpp"

#include <string_view>

namespace Pavona::Http {
class Context;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Frontend {

// The options of the cards of `context`'s request: the visitor's preferences, the user's watched
// ids, the form token and the current page, and what the page set for its video cards
// (Users::RequestState). Throws std::out_of_range when the request holds no preferences.
CardOptions card_options(Http::Context& context, std::string_view locale);

// The card of `playlist` with its thumbnail looked up: the first entry's in the playlist's
// order, or the placeholder video of an empty playlist. `playlist` must outlive the card.
Core::Task<LocalPlaylistCard> local_playlist_card(Pg::Pool& db, const PavonaPlaylist& playlist);

}  // namespace Pavona::Frontend
