/*
 * Decides which local-server addresses become native pages and reads the items of a search answer.
 * NativePageRoute::from checks the server first, then offers the address to the search, playlist
 * and channel parsers in turn; each gives nothing when the address is not its kind. The route
 * found is a plain value, and id() joins its parts into one text.
 */
#include "app/pages/native_page_route.hpp"

#include "app/api/record_reader.hpp"
#include "app/library/library_files.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <glib.h>

#include "app/platform/ascii.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Nimbrel::Pages {

using Platform::Url;
using VideoAPI::RecordReader;

namespace {

// A port written out in just one of the two addresses counts as a difference; the numbers are
// compared only when both have one.
bool sameServer(const Url& url, const Url& base) {
  return url.scheme() == base.scheme() && url.host() == base.host() &&
         url.hasExplicitPort() == base.hasExplicitPort() && (!url.hasExplicitPort() || url.port() == base.port());
}

std::string percentDecoded(const std::string& path) {
  // GLib gives null for a malformed escape or an encoded zero byte, otherwise a new string that
  // has to be freed once copied.
  char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
  if (!decoded) return path;
  std::string text(decoded);
  g_free(decoded);
  return text;
}

// The id later goes into a request path and into the colon-separated route id, so slashes,
// question marks and colons must not get through.
bool isListID(std::string_view id) {
  return !id.empty() && id.size() <= 200 && std::all_of(id.begin(), id.end(), Platform::isIDCharacter);
}

}  // namespace

std::vector<std::string> pathPieces(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    // Without a further slash the end is the path's size, which also ends the loop. "/c//name/"
    // gives "c" and "name": the empty stretches have end equal to start.
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) pieces.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::optional<SearchPageRoute> SearchPageRoute::from(const Url& url) {
  if (url.path() != "/search") return std::nullopt;
  const std::vector<Platform::QueryItem> items = url.queryItems();
  const std::optional<std::string> q = Platform::firstQueryValue(items, "q");
  if (!q) return std::nullopt;
  std::string query = Library::trimmed(*q);
  if (query.empty()) return std::nullopt;
  std::int64_t page = 1;
  if (const auto it = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "page"; });
      it != items.end() && it->value) {
    std::string_view text = *it->value;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept "+". "+3" gives page 3,
    // "-3" is raised to 1 below, and "2x" or a number too large for 64 bits leaves the page at 1.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) page = negative ? -number : number;
  }
  return SearchPageRoute{std::move(query), std::max<std::int64_t>(page, 1)};
}

std::optional<PlaylistImportRoute> PlaylistImportRoute::from(const Url& url, const Url& base) {
  if (!sameServer(url, base)) return std::nullopt;
  if (url.path() != "/playlist" && url.path() != "/mix") return std::nullopt;
  const std::vector<Platform::QueryItem> items = url.queryItems();
  const auto list = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "list"; });
  if (list == items.end() || !list->value || !isListID(*list->value)) return std::nullopt;
  PlaylistImportRoute route;
  route.id = *list->value;
  route.kind = url.path() == "/mix" || route.id.starts_with("RD") ? PlaylistKind::mix : PlaylistKind::playlist;
  // A continuation written without a value becomes an empty text, not an absent one: the mix
  // request still sends it, though id() looks the same either way.
  if (const auto c = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.name == "continuation"; });
      c != items.end())
    route.continuation = c->value.value_or("");
  return route;
}

std::optional<ChannelPageRoute> ChannelPageRoute::from(const Url& url) {
  const std::vector<std::string> pieces = pathPieces(url.path());
  if (pieces.empty()) return std::nullopt;
  const std::string& first = pieces.front();
  if (first == "channel" && pieces.size() >= 2) return ChannelPageRoute{url, pieces[1]};
  if ((first == "user" || first == "c") && pieces.size() >= 2) return ChannelPageRoute{url, std::nullopt};
  if (first.starts_with('@') && first.size() >= 2) return ChannelPageRoute{url, std::nullopt};
  return std::nullopt;
}

std::string ChannelPageRoute::decodedPath() const { return percentDecoded(sourceURL.path()); }

std::optional<NativePageRoute> NativePageRoute::from(const Url& url, const Url& base) {
  // The search and channel parsers do not look at the server themselves, so without this check a
  // foreign "/search" address would become a native page.
  if (!sameServer(url, base)) return std::nullopt;
  if (auto search = SearchPageRoute::from(url)) return NativePageRoute(std::move(*search));
  if (auto playlist = PlaylistImportRoute::from(url, base)) return NativePageRoute(std::move(*playlist));
  if (auto channel = ChannelPageRoute::from(url)) return NativePageRoute(std::move(*channel));
  return std::nullopt;
}

std::optional<NativePageRoute> NativePageRoute::from(std::string_view text) {
  const std::optional<Url> url = Url::parse(text);
  if (!url) return std::nullopt;
  return from(*url, *Url::parse(LocalServiceManager::pavonaURL()));
}

std::string NativePageRoute::id() const {
  if (const SearchPageRoute* s = search()) return "search:" + s->query + ":" + std::to_string(s->page);
  if (const ChannelPageRoute* c = channel()) return "channel:" + c->sourceURL.string();
  // With search and channel ruled out, the variant holds a playlist; a new alternative needs its
  // own branch before this line.
  const PlaylistImportRoute& p = *playlist();
  return std::string(p.kind == PlaylistKind::mix ? "mix" : "playlist") + ":" + p.id + ":" + p.continuation.value_or("");
}

std::string_view rawValue(SearchResultKind kind) {
  switch (kind) {
    case SearchResultKind::video: return "video";
    case SearchResultKind::channel: return "channel";
    case SearchResultKind::playlist: return "playlist";
  }
  return "video";
}

std::string NativeSearchResult::id() const {
  // The order matters: a video item may also carry an authorId, and trying that first would give
  // all videos of one author the same id.
  for (const auto* key : {&videoId, &playlistId, &authorId})
    if (*key) return type + ":" + **key;
  return type + ":" + title.value_or("unknown") + ":" + author.value_or("");
}

NativeSearchResult NativeSearchResult::fromJson(const boost::json::value& value, const std::string& path) {
  const RecordReader read(value, path);
  NativeSearchResult r;
  r.type = read.text("type");
  r.videoId = read.optionalText("videoId");
  r.playlistId = read.optionalText("playlistId");
  r.title = read.optionalText("title");
  r.author = read.optionalText("author");
  r.authorId = read.optionalText("authorId");
  r.authorThumbnails = read.optionalList<NativeImageSource>(
      "authorThumbnails", [](const auto& v, const auto& at) { return NativeImageSource::fromJson(v, at); });
  r.playlistThumbnail = read.optionalText("playlistThumbnail");
  r.description = read.optionalText("description");
  r.subCount = read.optionalInteger("subCount");
  r.videoCount = read.optionalInteger("videoCount");
  r.viewCount = read.optionalInteger("viewCount");
  r.viewCountText = read.optionalText("viewCountText");
  r.publishedText = read.optionalText("publishedText");
  r.published = read.optionalInteger("published");
  r.lengthSeconds = read.optionalInteger("lengthSeconds");
  return r;
}

int adaptiveColumnCount(const AdaptiveColumn& column, double width) {
  // n columns need n * minimum + (n - 1) * spacing, hence the extra spacing in the width. With 220
  // and 18, a width of 696 gives 714 / 238 = 3 columns, and 695 gives 2.
  const double fit = std::floor((width + column.spacing) / (column.minimum + column.spacing));
  // The cap comes before the cast because converting a double beyond the range of int is
  // undefined.
  return std::max(1, static_cast<int>(std::min(fit, 1000.0)));
}

}  // namespace Nimbrel::Pages
