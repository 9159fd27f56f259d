#pragma once
// The card of one list entry, the one markup every list page shows its entries with: search
// and hashtag results, playlist pages, channel tabs and feeds.
//
// A card reads its options from the request context once per list (CardOptions::of):
//   "preferences"  thin_mode (placeholders for images), automatic_instance_redirect (the
//                  switch-instance button), required;
//   "user"         the user's watched ids mark watched videos;
//   "csrf_token"   the hidden field of every card form ("" when absent);
//   "current_page" the return page of every card form, already form-encoded by the pipeline;
//   "show_watched", "add_playlist_items", "remove_playlist_items": set by a page to give video
//                  cards the mark-as-watched, add-to-playlist and remove-from-playlist forms.
// Every text of an entry is escaped; ids and page values are form-encoded where they go into
// a link. A channel's `description_html` is HTML the extractors made, written as it stands.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/base/records/playlist_video.hpp"
#include "server/base/records/time.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/pages/kit/html.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Pavona::Http {
class Context;
}
namespace Pavona::Pg {
class Pool;
}

namespace Pavona::Frontend {

// A playlist of the server with the thumbnail its first entry gives (nil for an empty one).
struct LocalPlaylistCard {
  const PavonaPlaylist& playlist;
  std::optional<std::string> thumbnail;
};

// The card of `playlist` with its thumbnail looked up: the first entry's in the playlist's
// order, or the placeholder video of an empty playlist. `playlist` must outlive the card.
Core::Task<LocalPlaylistCard> local_playlist_card(Pg::Pool& db, const PavonaPlaylist& playlist);

struct CardOptions {
  // Throws std::out_of_range when the context holds no "preferences".
  static CardOptions of(Http::Context& context, std::string_view locale);

  Http::Context* context = nullptr;  // for the report of a parse-error card
  std::string locale;
  bool thin_mode = false;
  bool automatic_instance_redirect = false;
  const std::vector<std::string>* watched = nullptr;  // nullptr when nobody is signed in
  std::string csrf_token;
  std::string current_page;
  bool show_watched = false;
  std::optional<std::string> add_playlist_items;
  std::optional<std::string> remove_playlist_items;
  Time now;

  // The context buttons' titles, translated once for the whole list.
  Html::Markup watch_on_platform_title;
  Html::Markup audio_mode_title;
  Html::Markup switch_instance_title;
};

void write_item_card(Html::Writer& out, const CardOptions& options, const ListingItem& item);
void write_item_card(Html::Writer& out, const CardOptions& options, const SearchVideo& video);
void write_item_card(Html::Writer& out, const CardOptions& options, const SearchChannel& channel);
void write_item_card(Html::Writer& out, const CardOptions& options, const SearchPlaylist& playlist);
void write_item_card(Html::Writer& out, const CardOptions& options, const SearchHashtag& hashtag);
void write_item_card(Html::Writer& out, const CardOptions& options, const Category& category);
void write_item_card(Html::Writer& out, const CardOptions& options, const ProblematicTimelineItem& item);
void write_item_card(Html::Writer& out, const CardOptions& options, const ChannelVideo& video);
void write_item_card(Html::Writer& out, const CardOptions& options, const PlaylistVideo& video);
void write_item_card(Html::Writer& out, const CardOptions& options, const LocalPlaylistCard& playlist);
// An entry of a mix: it links to its video within the mix.
void write_item_card(Html::Writer& out, const CardOptions& options, const MixVideo& video);

// An entry that is one of several records (a playlist's entry or the place of one that could
// not be read, say): the card of the record it holds.
template <class... Records>
void write_item_card(Html::Writer& out, const CardOptions& options, const std::variant<Records...>& entry) {
  std::visit([&](const auto& record) { write_item_card(out, options, record); }, entry);
}

// The links of a video card to the platform, to audio mode and to another instance, for the
// video's endpoint parameters ("?v=<id>" and, for a playlist entry, "&list=<plid>"; already
// encoded).
void write_video_context_buttons(Html::Writer& out, const CardOptions& options, std::string_view endpoint_params);

}  // namespace Pavona::Frontend
