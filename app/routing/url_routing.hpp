#pragma once
// Where a piece of text or a link leads inside the application: always a page of the local
// server (`instanceURL`, the server's base address) - a watch page, a playlist or mix page, a
// channel page or the search page. Pure rules: they read only their arguments and never touch
// the network; a refusal is an absent result, never an error.
#include "app/platform/url.hpp"

#include <optional>
#include <string_view>

namespace Nimbrel::URLRouting {

// The application's own URL scheme: "nimbrel://open?url=<link>".
inline constexpr std::string_view kAppScheme = "nimbrel";
// The longest link (in characters) the application's scheme carries.
inline constexpr std::size_t kMaxAppLinkCharacters = 4096;

// Text typed or pasted into the toolbar: a platform link becomes its local page (a watch link
// with a playlist opens the playlist page, one with a mix the mix page), a link to the local
// server passes through, anything else is searched for. Nothing for empty text.
std::optional<Platform::Url> destination(std::string_view text, const Platform::Url& instanceURL);

// The local page of a recognised platform link (watch pages, short links, shorts, embeds,
// live pages, channel pages by id, name, custom name and @handle, playlists); nothing for
// anything else.
std::optional<Platform::Url> youtubeDestination(std::string_view text, const Platform::Url& instanceURL);

// The local page of an address of the application's own scheme carrying a platform link;
// nothing for any other address.
std::optional<Platform::Url> appDestination(std::string_view url, const Platform::Url& instanceURL);

// Whether going from `oldText` to `newText` put more than one character in at one place (a
// paste rather than typing).
bool isBulkInsertion(std::string_view oldText, std::string_view newText);

}  // namespace Nimbrel::URLRouting
