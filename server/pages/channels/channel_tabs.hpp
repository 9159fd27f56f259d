#pragma once
// The tabs of a channel page that the server shows, and the row of links to them in the
// channel header.
#include "server/pages/kit/html.hpp"

#include <string>
#include <string_view>

namespace Pavona {
struct AboutChannel;
}

namespace Pavona::Frontend::ChannelPage {

// In the order of the tab row.
enum class TabsAvailable { Videos, Shorts, Streams, Podcasts, Releases, Courses, Playlists, Posts, Channels };

// The member's name in lower case ("videos", ..., "channels").
std::string_view tab_name(TabsAvailable tab);

// "/channel/" + the channel id (percent-encoded as one path segment), and for every tab but
// Videos "/" and the tab's name.
std::string tab_url(std::string_view ucid, TabsAvailable tab);

// One cell per tab whose name the channel's tab list holds (exact comparison), in the order of
// TabsAvailable, none for Playlists on an auto-generated channel: the selected tab's label in
// bold, every other a link to its tab_url.
Html::Markup generate_tabs_links(std::string_view locale, const AboutChannel& channel, TabsAvailable selected);

}  // namespace Pavona::Frontend::ChannelPage
