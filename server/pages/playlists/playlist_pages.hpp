#pragma once
// The playlist page and the mix page: route actions for GET "/playlist" and GET "/mix". Both
// read the request state value "preferences"; the playlist page also "user", "csrf_token" and
// "current_page".
//
// "/playlist?list=<id>[&page=<n>]" shows one page of a playlist: the server's own ("PV" ids,
// 100 entries a page) or the platform's (200 a page). The id loses every character but ASCII
// letters, digits, "_" and "-"; a mix id ("RD...") is sent to "/mix". A private playlist of
// the server answers 403 to everyone but its owner, before anything of it (its page count
// included) is told; a page beyond the last redirects to the last. The owner gets the
// playlist's controls and a remove form on each entry.
//
// "/mix?list=<id>[&continuation=<video>]" shows the mix the platform makes around the video
// (by default the id without its "RD"), one card per entry, on a single page.
#include "server/base/core/task.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Playlists {

Core::Task<std::string> show(Http::Context& context);
Core::Task<std::string> mix(Http::Context& context);

// The `list` value as the playlist page uses it: only ASCII letters, digits, "_" and "-".
std::string playlist_id_of(std::string_view list);

// The `page` value: a decimal number with optional blanks around it and an optional sign; 1
// for anything else, also for a number beyond 32 bits.
std::int32_t page_of(std::string_view page);

// A platform playlist's subtitle as its information line shows it: cut after the blank that
// starts its last " • " (the whole subtitle without one).
std::string_view subtitle_head(std::string_view subtitle);

}  // namespace Pavona::Routes::Playlists
