/*
 * Recognises links to the platform in typed text and rewrites them as local paths.
 * is_platform_link only compares the start of the text, while process splits the link, filters the
 * path pieces and lets the host decide how the target is built. The first piece kept selects a
 * Kind, and copy_params uses that Kind's row of names to decide which query parameters survive.
 */
#include "server/pages/search/url_sanitizer.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/web/url.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace Pavona::UrlSanitizer {
namespace {

// Leaves `text` untouched on a mismatch, so optional prefixes can be tried one after another.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool plain_piece(std::string_view piece) {
  return !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::optional<Kind> kind_of(std::string_view first) {
  for (std::string_view word : {"watch", "w", "v", "embed", "e", "shorts", "clip"})
    if (first == word) return Kind::Watch;
  for (std::string_view word : {"c", "channel", "user", "profile", "attribution_link"})
    if (first == word) return Kind::Channel;
  if (first == "playlist" || first == "mix") return Kind::Playlist;
  if (first == "results" || first == "search") return Kind::Search;
  return std::nullopt;
}

// Indexed by the number of the Kind, so the rows must follow the order of the enum: Watch,
// Channel, Playlist, Search. A new Kind needs a row here.
const std::vector<std::string_view>& kept(Kind kind) {
  static const std::array<std::vector<std::string_view>, 4> table{{
      {"v", "list", "index", "playlist", "t", "time_continue", "start", "end", "lc"},
      {"u", "user", "lb"},
      {"list"},
      {"q", "search_query", "sp"},
  }};
  return table[static_cast<std::size_t>(kind)];
}

}  // namespace

bool is_platform_link(std::string_view text) {
  // The || stops at the first match, so one scheme at most is removed.
  consume(text, "http://") || consume(text, "https://");
  consume(text, "www.");
  consume(text, "m.");
  for (std::string_view domain : {Addresses::kPlatformMainDomain, Addresses::kPlatformShortLinkHost}) {
    // Each domain is tried on a fresh copy because consume shortens its argument.
    std::string_view rest = text;
    if (consume(rest, domain) && rest.starts_with('/')) return true;
  }
  return false;
}

Web::QueryParams copy_params(const Web::QueryParams& params, Kind kind) {
  Web::QueryParams out;
  for (std::string_view name : kept(kind)) {
    const std::vector<std::string_view> values = params.get_all(name);
    if (!values.empty()) out.add(std::string{name}, std::string{values.back()});
  }
  return out;
}

std::string process(std::string_view text) {
  std::string link{text};
  // Without a scheme the host could be taken for part of the path.
  if (!link.starts_with("http://") && !link.starts_with("https://")) link = "https://" + link;
  const Web::Url url = Web::Url::split(link);
  if (!url.host) return "/";

  std::vector<std::string_view> pieces;
  std::string_view path = url.path;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view piece = path.substr(0, slash);
    // Other pieces are dropped, not encoded: "/watch//a.b" keeps only "watch".
    if (plain_piece(piece)) pieces.push_back(piece);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  if (pieces.empty()) return "/";

  const Web::QueryParams query = Web::QueryParams::parse(url.query.value_or(""));
  const std::string& host = *url.host;
  if (host.ends_with(Addresses::kPlatformMainDomain)) {
    std::string target;
    for (std::string_view piece : pieces) {
      target += '/';
      target += piece;
    }
    // A first piece of no known kind keeps its path but loses the whole query.
    if (const std::optional<Kind> kind = kind_of(pieces.front())) {
      target += '?';
      target += copy_params(query, *kind).to_string();
    }
    return target;
  }
  if (host == Addresses::kPlatformShortLinkHost) {
    Web::QueryParams params = copy_params(query, Kind::Watch);
    // Set after the copying, so the piece from the path wins over a "v" in the query.
    params.set("v", std::string{pieces.front()});
    return "/watch?" + params.to_string();
  }
  return "/";
}

}  // namespace Pavona::UrlSanitizer
