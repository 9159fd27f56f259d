/*
 * Turns a request for a channel tab into a page in three steps: the common prologue loads the
 * channel, a fetch gets the tab's entries, and the renderer writes the page from a TabPage. Two
 * shared coroutines hold this course for the video tabs and for the plain playlist tabs, told by
 * their arguments which fetch to call; the playlists and related channels tabs run it on their
 * own. The prologue has to come first, as it ends the action for a channel that cannot be shown.
 */
#include "server/pages/channels/channel_routes.hpp"

#include "server/base/process/services.hpp"
#include "server/content/channels/age_gated_uploads.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/pages/channels/channel_prologue.hpp"
#include "server/pages/channels/channel_view.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace Pavona::Routes::Channels {
namespace {

using Frontend::ChannelPage::TabPage;
using Frontend::ChannelPage::TabsAvailable;

// The order of a list is the order of the links on the page. A request's sort_by is not checked
// against it: "foo" goes on to the tab's fetch and no option shows as selected.
const std::vector<std::string> kVideoSorts = {"newest", "oldest", "popular"};
const std::vector<std::string> kPlaylistSorts = {"last", "oldest", "newest"};

// The query's first "sort_by", in lower case.
std::optional<std::string> sort_by(Http::Context& context) {
  const std::optional<std::string_view> value = context.request().query().get("sort_by");
  if (!value) return std::nullopt;
  std::string sort(*value);
  // tolower is undefined for a negative char, so each byte goes through unsigned char first.
  for (char& c : sort) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return sort;
}

std::string main_page(const AboutChannel& channel) {
  return Frontend::ChannelPage::tab_url(channel.ucid, TabsAvailable::Videos);
}

std::vector<SearchPlaylist> playlists_of(std::vector<ListingItem> items) {
  std::vector<SearchPlaylist> kept;
  for (ListingItem& item : items) {
    // Takes the playlist out of the item by move; entries of another kind are dropped and the
    // order stays.
    if (auto* playlist = std::get_if<SearchPlaylist>(&item)) kept.push_back(std::move(*playlist));
  }
  return kept;
}

// The key under which an auto-generated channel's list shows an entry only once: a title, a
// channel's name, or none (all entries without one share it).
std::optional<std::string> title_key(const ListingItem& item) {
  if (const auto* video = std::get_if<SearchVideo>(&item)) return video->title;
  if (const auto* playlist = std::get_if<SearchPlaylist>(&item)) return playlist->title;
  if (const auto* hashtag = std::get_if<SearchHashtag>(&item)) return hashtag->title;
  if (const auto* shelf = std::get_if<std::shared_ptr<Category>>(&item)) return (*shelf)->title;
  if (const auto* channel = std::get_if<SearchChannel>(&item)) return channel->author;
  return std::nullopt;
}

std::vector<ListingItem> first_of_each_title(std::vector<ListingItem> items) {
  std::set<std::optional<std::string>> seen;
  std::vector<ListingItem> kept;
  for (ListingItem& item : items) {
    // insert reports true only for a key not seen before, so the titles A, B, A keep the first
    // two. The key is made before the item is moved from.
    if (seen.insert(title_key(item)).second) kept.push_back(std::move(item));
  }
  return kept;
}

using TabFetch = Core::Task<ExtractedItems> (*)(YtBackend::YoutubeConnectionPool&, const AboutChannel&,
                                                std::optional<std::string>, std::string);

struct VideoTab {
  TabsAvailable selected;
  std::string_view tab_name;  // what the channel's tab list must hold; "" for none
  // Used only for an age-gated channel, whose entries come from an uploads playlist and not from
  // fetch.
  std::string_view uploads_prefix;
  TabFetch fetch;
};

// Takes tab by value because a coroutine can outlive the call that starts it: the callers pass a
// temporary, and a reference to it would dangle once they have returned.
Core::Task<std::string> video_tab(Http::Context& context, VideoTab tab) {
  ChannelContext c = co_await fetch_basic_information(context);
  const std::optional<std::string> sort = sort_by(context);
  // Refers into c, so c.channel must not be moved from before the page is rendered.
  const AboutChannel& channel = c.channel;
  if (!tab.tab_name.empty() &&
      std::find(channel.tabs.begin(), channel.tabs.end(), tab.tab_name) == channel.tabs.end()) {
    co_return Http::redirect(context, main_page(channel));
  }

  TabPage page;
  page.selected = tab.selected;
  // The token this page was asked with; next_continuation is the one for the page after it.
  page.continuation = c.continuation;
  if (tab.selected == TabsAvailable::Videos && channel.auto_generated) {
    page.current_sort = sort.value_or("last");
    ExtractedItems fetched = co_await fetch_channel_playlists(context.services().platform_client_pool(), channel.ucid,
                                                              channel.author, c.continuation, *page.current_sort);
    // Titles are made unique over all kinds before the playlists are picked out, so an entry of
    // another kind can be the one that holds a title.
    page.entries = playlists_of(first_of_each_title(std::move(fetched.items)));
    page.next_continuation = std::move(fetched.continuation);
    page.sort_options = kPlaylistSorts;
  } else if (channel.is_age_gated) {
    page.entries = co_await age_gated_uploads(context.services().platform_client_pool(),
                                              context.services().database_pool(), channel.ucid, tab.uploads_prefix);
    page.current_sort = std::string();
  } else {
    page.current_sort = sort.value_or("newest");
    ExtractedItems fetched =
        co_await tab.fetch(context.services().platform_client_pool(), c.channel, c.continuation, *page.current_sort);
    page.entries = std::move(fetched.items);
    page.next_continuation = std::move(fetched.continuation);
    page.sort_options = kVideoSorts;
  }
  // Awaited here and not passed on as a task, since the renderer refers to c and page, which live
  // in this coroutine's frame.
  co_return co_await Frontend::ChannelPage::render_channel_page_in_turns(context, c.locale, channel, page);
}

using PlaylistFetch = Core::Task<ExtractedItems> (*)(YtBackend::YoutubeConnectionPool&, std::string, std::string,
                                                     std::optional<std::string>);

// Serves the tabs without a choice of order. fetch takes its texts by value, so c.continuation is
// still there for the page afterwards.
Core::Task<std::string> playlist_tab(Http::Context& context, TabsAvailable selected, PlaylistFetch fetch) {
  ChannelContext c = co_await fetch_basic_information(context);
  ExtractedItems fetched =
      co_await fetch(context.services().platform_client_pool(), c.channel.ucid, c.channel.author, c.continuation);
  TabPage page;
  page.selected = selected;
  page.continuation = c.continuation;
  page.entries = playlists_of(std::move(fetched.items));
  page.next_continuation = std::move(fetched.continuation);
  page.current_sort = std::string();
  co_return co_await Frontend::ChannelPage::render_channel_page_in_turns(context, c.locale, c.channel, page);
}

}  // namespace

Core::Task<std::string> videos(Http::Context& context) {
  // The empty tab name skips the check of the tab list: a failed check redirects to this very tab,
  // which would then redirect to itself.
  return video_tab(context, {TabsAvailable::Videos, "", "UULF", &Channel::Tabs::get_60_videos});
}
Core::Task<std::string> shorts(Http::Context& context) {
  return video_tab(context, {TabsAvailable::Shorts, "shorts", "UUSH", &Channel::Tabs::get_shorts});
}
Core::Task<std::string> streams(Http::Context& context) {
  return video_tab(context, {TabsAvailable::Streams, "streams", "UULV", &Channel::Tabs::get_60_livestreams});
}

Core::Task<std::string> podcasts(Http::Context& context) {
  return playlist_tab(context, TabsAvailable::Podcasts, &fetch_channel_podcasts);
}
Core::Task<std::string> releases(Http::Context& context) {
  return playlist_tab(context, TabsAvailable::Releases, &fetch_channel_releases);
}
Core::Task<std::string> courses(Http::Context& context) {
  return playlist_tab(context, TabsAvailable::Courses, &fetch_channel_courses);
}

Core::Task<std::string> playlists(Http::Context& context) {
  ChannelContext c = co_await fetch_basic_information(context);
  const std::optional<std::string> sort = sort_by(context);
  if (c.channel.auto_generated) co_return Http::redirect(context, main_page(c.channel));
  ExtractedItems fetched = co_await fetch_channel_playlists(context.services().platform_client_pool(), c.channel.ucid,
                                                            c.channel.author, c.continuation, sort.value_or("last"));
  TabPage page;
  page.selected = TabsAvailable::Playlists;
  page.continuation = c.continuation;
  page.entries = playlists_of(std::move(fetched.items));
  page.next_continuation = std::move(fetched.continuation);
  page.sort_options = kPlaylistSorts;
  // Kept as asked, without the default: when sort_by is missing the fetch runs with "last", yet no
  // option is shown as selected.
  page.current_sort = sort;
  co_return co_await Frontend::ChannelPage::render_channel_page_in_turns(context, c.locale, c.channel, page);
}

Core::Task<std::string> channels(Http::Context& context) {
  ChannelContext c = co_await fetch_basic_information(context);
  if (c.channel.auto_generated) co_return Http::redirect(context, main_page(c.channel));
  auto [related, next] =
      co_await fetch_related_channels(context.services().platform_client_pool(), c.channel, c.continuation);
  TabPage page;
  page.selected = TabsAvailable::Channels;
  page.continuation = c.continuation;
  page.entries = std::move(related);
  page.next_continuation = std::move(next);
  co_return co_await Frontend::ChannelPage::render_channel_page_in_turns(context, c.locale, c.channel, page);
}

}  // namespace Pavona::Routes::Channels
