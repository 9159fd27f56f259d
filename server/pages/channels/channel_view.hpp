#pragma once
// The page of a channel tab that lists items (videos, shorts, streams, podcasts, releases,
// courses, playlists, related channels), and the channel header that the community page
// shows too.
//
// The header: the banner (when the channel has one), the avatar, the name with its verified
// mark and pronouns, the subscribe widget with the subscriber count, the feed button, the
// description, the links to the platform and to another instance, the tab links and the sort
// row. Every text of the channel is escaped but `description_html`, which the extractors
// made with the platform's text escaped; ids go into links percent-encoded.
//
// The page's head (registered for "views/channel"): on the videos tab the description and the
// preview elements and the channel feed's link; on every tab the pagination script, the link
// to the same tab on the platform and the title.
#include "server/base/core/task.hpp"
#include "server/content/playlists/playlist_videos.hpp"
#include "server/pages/channels/channel_tabs.hpp"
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

namespace Pavona::Frontend::ChannelPage {

// One page of a tab's entries, in the order to show.
using TabEntries = std::variant<std::vector<ListingItem>, std::vector<SearchPlaylist>, std::vector<SearchChannel>,
                                std::vector<PlaylistEntry>>;

// What the header shows besides the channel: the tab, its address here and on the platform,
// the switch-instance link and the sort row. `sort_options` are the sort keys ("newest",
// "oldest", "popular", "last"); the one equal to `current_sort` is shown in bold.
struct HeaderValues {
  TabsAvailable selected = TabsAvailable::Videos;
  std::string relative_url;
  std::string platform_url;
  std::optional<std::string> switch_instance_url;  // nothing: no link
  std::vector<std::string> sort_options;
  std::optional<std::string> current_sort;
};

// The header values of `selected` for the channel `ucid` (the platform link is the same tab on
// the platform's web origin).
HeaderValues header_values(Http::Context& context, std::string_view ucid, TabsAvailable selected);

void write_channel_header(Html::Writer& out, Http::Context& context, std::string_view locale,
                          const AboutChannel& channel, const HeaderValues& values);

// The whole page of one tab inside the layout. `continuation` is the request's own token
// (nothing on the first page), `next_continuation` the one of the following page.
struct TabPage {
  TabsAvailable selected = TabsAvailable::Videos;
  TabEntries entries;
  std::optional<std::string> continuation;
  std::optional<std::string> next_continuation;
  std::vector<std::string> sort_options;
  std::optional<std::string> current_sort;
};

// Throws std::out_of_range when the context holds no "preferences".
std::string render_channel_page(Http::Context& context, std::string_view locale, const AboutChannel& channel,
                                const TabPage& page);
// The same bytes, written over several turns of the loop (a long tab holds it for milliseconds
// when written at once). `context`, `channel` and `page` must outlive the task.
Core::Task<std::string> render_channel_page_in_turns(Http::Context& context, std::string_view locale,
                                                     const AboutChannel& channel, const TabPage& page);

}  // namespace Pavona::Frontend::ChannelPage
