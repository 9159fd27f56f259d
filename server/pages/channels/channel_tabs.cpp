/*
 * Keeps one table of tabs and derives from it both the addresses of the tabs and the row of links
 * in the channel header. A row's name does double duty: it is compared with the channel's own tab
 * list and ends the tab's address, so changing it changes both.
 */
#include "server/pages/channels/channel_tabs.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/pages/layout/layout.hpp"

#include <algorithm>
#include <array>

namespace Pavona::Frontend::ChannelPage {
namespace {

struct TabRow {
  TabsAvailable tab;
  std::string_view name;
  I18n::Key label;
};

// Rows must stand in the order of TabsAvailable, because tab_name uses the enumerator as an index:
// Courses is 5 and so is its row, counted from 0.
constexpr std::array<TabRow, 9> kTabs = {{
    {TabsAvailable::Videos, "videos", "channel_tab_videos_label"},
    {TabsAvailable::Shorts, "shorts", "channel_tab_shorts_label"},
    {TabsAvailable::Streams, "streams", "channel_tab_streams_label"},
    {TabsAvailable::Podcasts, "podcasts", "channel_tab_podcasts_label"},
    {TabsAvailable::Releases, "releases", "channel_tab_releases_label"},
    {TabsAvailable::Courses, "courses", "channel_tab_courses_label"},
    {TabsAvailable::Playlists, "playlists", "channel_tab_playlists_label"},
    {TabsAvailable::Posts, "posts", "channel_tab_posts_label"},
    {TabsAvailable::Channels, "channels", "channel_tab_channels_label"},
}};

}  // namespace

std::string_view tab_name(TabsAvailable tab) { return kTabs[static_cast<std::size_t>(tab)].name; }

std::string tab_url(std::string_view ucid, TabsAvailable tab) {
  std::string url = "/channel/" + Percent::encode(ucid, Percent::kUnreserved);
  // Videos is the channel's main page: with "UCx" it gives "/channel/UCx", while Shorts gives
  // "/channel/UCx/shorts".
  if (tab != TabsAvailable::Videos) {
    url += '/';
    url += tab_name(tab);
  }
  return url;
}

Html::Markup generate_tabs_links(std::string_view locale, const AboutChannel& channel, TabsAvailable selected) {
  Html::Writer out(1500);
  for (const TabRow& row : kTabs) {
    if (row.tab == TabsAvailable::Playlists && channel.auto_generated) continue;
    // Applies to the selected tab too, which gets no cell when the channel does not list it.
    if (std::find(channel.tabs.begin(), channel.tabs.end(), row.name) == channel.tabs.end()) continue;
    out.open("div", {{"class", "pure-u-1 pure-md-1-3"}});
    if (row.tab == selected) {
      out.element("b", {}, translated(locale, row.label));
    } else {
      out.element("a", {{"href", tab_url(channel.ucid, row.tab)}}, translated(locale, row.label));
    }
    out.close("div");
  }
  return out.take();
}

}  // namespace Pavona::Frontend::ChannelPage
