#pragma once
// The platform's own Atom feeds as this server reads them: the entries of a channel's feed,
// and a playlist's feed turned to point at this server. Both read at most kMaxPlatformFeed
// bytes as XML (no network, no entities, libxml2's depth limit), each character that no XML
// document may hold (Xml::valid_characters) read as U+FFFD.
#include "server/pages/atom/atom_document.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Atom {

inline constexpr std::size_t kMaxPlatformFeed = 4 * 1024 * 1024;

// The entries of a channel's feed in document order: id, title, published, author, channel id,
// the description as plain text (trimmed) and the view count. Throws std::invalid_argument
// for a feed over the bound, an entry without one of those elements or a count that is no
// 64-bit integer, Xml::ParseError for text that is no XML, and the date reader's TextError
// for a published or updated time that is no RFC 3339 time.
std::vector<VideoEntry> channel_feed_entries(std::string_view feed);

// A playlist's feed with every "href" and "url" attribute, and the text of every <uri>
// element, turned into `base` followed by the address's path and query; a watch address
// ("/watch?v=...") also gets "&" and `params` when that is not empty. Written back without
// the XML declaration, the platform's layout otherwise kept. Throws as channel_feed_entries.
std::string rewritten_playlist_feed(std::string_view feed, std::string_view base, std::string_view params);

}  // namespace Pavona::Atom
