#pragma once
// The card of one list entry, the one markup every list page shows its entries with: search
// and hashtag results, playlist pages, channel tabs and feeds.
//
// A card takes what it shows of the request as data, its options, made once per list from the
// request's state (card_options, server/pages/layout/card_options.hpp).
// Every text of an entry is escaped; ids and page values are form-encoded where they go into
// a link. A channel's `description_html` is HTML the extractors made, written as it stands.
#include "server/base/core/task.hpp"
#include "server/base/records/channel_video.hpp"
#include "server/base/records/mix_video.hpp"
#include "server/base/records/pavona_playlist.hpp"
#include "server/base/records/playlist_video.hpp"
#include "server/base/records/time.hpp"
#include "server/pages/kit/html.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Pavona::Frontend {

struct CardMemo;

// A playlist of the server with the thumbnail its first entry gives (nil for an empty one).
struct LocalPlaylistCard {
  const PavonaPlaylist& playlist;
  std::optional<std::string> thumbnail;
};

struct CardOptions {
  std::string locale;
  // The visitor's preferences: placeholders for images, and the switch-instance button's target.
  bool thin_mode = false;
  bool automatic_instance_redirect = false;
  const std::vector<std::string>* watched = nullptr;  // the user's; nullptr when nobody is signed in
  std::string csrf_token;                             // the hidden field of every card form, or ""
  std::string current_page;                           // every card form's return page, form-encoded
  // Set by a page to give video cards the mark-as-watched, add-to-playlist and
  // remove-from-playlist forms.
  bool show_watched = false;
  std::optional<std::string> add_playlist_items;
  std::optional<std::string> remove_playlist_items;
  Time now;
  // The platform's web origin that a video's platform link goes to, and the instance switcher's
  // address that its switch-instance link goes to ("" leaves that link out).
  std::string platform_origin;
  std::string instance_switcher;
  // The issue text of a failure to read an entry, shown on its parse-error card; none shows an
  // empty one.
  std::function<std::string(const std::exception&)> issue_report;

  // The context buttons' titles, translated once for the whole list.
  Html::Markup watch_on_platform_title;
  Html::Markup audio_mode_title;
  Html::Markup switch_instance_title;

  // What the cards of one list share, made by the first card that needs it: the texts they
  // repeat and the buffers their links are put together in, so a card allocates nothing.
  mutable std::shared_ptr<CardMemo> memo;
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

}  // namespace Pavona::Frontend
