#pragma once
// The route actions of the channel pages, all for GET.
//
// Tabs (each first runs fetch_basic_information, whose answer to a channel that cannot be
// shown stands; a failure of the tab's own fetch is left to the server's error handling, so
// no half-written page is ever sent):
//   /channel/:ucid, /home, /videos  videos: the videos tab in `sort_by` order (newest, oldest,
//       popular; default newest); an auto-generated channel's playlists instead (last,
//       oldest, newest; default last), each title once; an age-gated channel's uploads
//       playlist ("UULF" in place of "UC"), without sort options or next page.
//   /shorts, /streams  the same without the auto-generated path ("UUSH", "UULV"); a channel
//       whose tab list lacks the tab is redirected to its main page.
//   /podcasts, /releases, /courses  one page of the tab's playlists, no sort row.
//   /playlists  the channel's playlists (last, oldest, newest; nothing bold without
//       `sort_by`); an auto-generated channel is redirected to its main page.
//   /channels  the related channels; an auto-generated channel is redirected to its main page.
//   /community  the posts, the error's message in place of them for a failure meant for the
//       reader (status 500); /posts redirects to /community, an "lb" query value to the
//       post's page, a channel without posts tab to its main page.
// /post/:id[?ucid=..][&nojs=1][&thin_mode=true]  one post; without `ucid` its channel is
//   resolved (400 "Invalid post ID" when the platform refuses); with nojs=1 its comments are
//   written into the page.
//
// The addresses that lead to a channel (each answers a redirect, status 302, or an error page):
//   /channel/:ucid/about  the channel's main page, once the channel is known;
//   /channel/:ucid/*      the channel's main page, whatever follows;
//   /channel/:ucid/live, /user/:user/live, /c/:user/live  the live stream's watch page when
//       one of the platform's live pages names a video, else "/channel/" + the name;
//   /c/:user[/:tab], /user/:user[/:tab], /@:user[/:tab], /attribution_link[/:tab]  the
//       channel the platform resolves the address to (404 when none), with an accepted tab
//       and the query less "a", "u" and "user";
//   /profile[/*]?user=..  "/user/" + the name with the whole query (404 without a name).
// Every value of the request that goes into a redirect is encoded again.
#include "server/base/core/task.hpp"

#include <array>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Channels {

Core::Task<std::string> videos(Http::Context& context);
Core::Task<std::string> shorts(Http::Context& context);
Core::Task<std::string> streams(Http::Context& context);
Core::Task<std::string> podcasts(Http::Context& context);
Core::Task<std::string> releases(Http::Context& context);
Core::Task<std::string> courses(Http::Context& context);
Core::Task<std::string> playlists(Http::Context& context);
Core::Task<std::string> channels(Http::Context& context);
Core::Task<std::string> community(Http::Context& context);
Core::Task<std::string> post(Http::Context& context);

Core::Task<std::string> about(Http::Context& context);
Core::Task<std::string> other_channel_path(Http::Context& context);
Core::Task<std::string> live(Http::Context& context);
Core::Task<std::string> brand_redirect(Http::Context& context);
Core::Task<std::string> profile(Http::Context& context);

// The tab names a brand address may carry into its redirect (exact comparison).
inline constexpr std::array<std::string_view, 12> kAcceptedTabs = {"home",      "videos",   "shorts",  "streams",
                                                                   "podcasts",  "releases", "courses", "playlists",
                                                                   "community", "channels", "about",   "posts"};

}  // namespace Pavona::Routes::Channels
