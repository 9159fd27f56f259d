#pragma once
// The local-server addresses the application draws itself instead of showing the server's
// HTML: search results, channels, and playlists or mixes; and the records of the search
// answer. A route is a plain value with a stable identity text (NativePageRoute::id) that
// tells pages apart and keys their caches.
#include "app/library/native_channel.hpp"
#include "app/platform/url.hpp"

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Nimbrel::Pages {

using Library::NativeChannel;
using Library::NativeImageSource;
using Library::NativeVideo;

// "/search?q=<query>&page=<n>": the query trimmed and not empty, the page at least 1.
struct SearchPageRoute {
  std::string query;
  std::int64_t page = 1;

  // From the path and query alone; the caller compares scheme, host and port.
  static std::optional<SearchPageRoute> from(const Platform::Url& url);
  bool operator==(const SearchPageRoute&) const = default;
};

enum class PlaylistKind { playlist, mix };

// "/playlist?list=<id>" or "/mix?list=<id>" on the local server; an id beginning with "RD" is
// a mix wherever it is found.
struct PlaylistImportRoute {
  PlaylistKind kind = PlaylistKind::playlist;
  std::string id;
  std::optional<std::string> continuation;

  // Also checks scheme, host and explicit port against `base`.
  static std::optional<PlaylistImportRoute> from(const Platform::Url& url, const Platform::Url& base);
  bool operator==(const PlaylistImportRoute&) const = default;
};

// "/channel/<id>[/...]", "/user/<name>[/...]", "/c/<name>[/...]" or "/@<handle>[/...]".
struct ChannelPageRoute {
  // The whole address, query included.
  Platform::Url sourceURL;
  // Only when the address names the channel id; handles and names are resolved later.
  std::optional<std::string> channelID;

  static std::optional<ChannelPageRoute> from(const Platform::Url& url);
  // The percent-decoded path of the address (the raw path when it does not decode).
  std::string decodedPath() const;
  bool operator==(const ChannelPageRoute& other) const {
    return sourceURL.string() == other.sourceURL.string() && channelID == other.channelID;
  }
};

class NativePageRoute {
 public:
  using Value = std::variant<SearchPageRoute, ChannelPageRoute, PlaylistImportRoute>;

  explicit NativePageRoute(Value value) : value_(std::move(value)) {}

  // A route for an address on exactly the local server's scheme, host and explicit port;
  // nothing for every address shown as a web page. `base` is the local server's address.
  static std::optional<NativePageRoute> from(const Platform::Url& url, const Platform::Url& base);
  static std::optional<NativePageRoute> from(std::string_view text);

  // "search:<query>:<page>", "channel:<address>", "playlist:<id>:<continuation>" or
  // "mix:<id>:<continuation>" (nothing after the last colon without a continuation).
  std::string id() const;

  const Value& value() const { return value_; }
  const SearchPageRoute* search() const { return std::get_if<SearchPageRoute>(&value_); }
  const ChannelPageRoute* channel() const { return std::get_if<ChannelPageRoute>(&value_); }
  const PlaylistImportRoute* playlist() const { return std::get_if<PlaylistImportRoute>(&value_); }
  bool operator==(const NativePageRoute&) const = default;

 private:
  Value value_;
};

// The kinds a search page can be narrowed to, in the order the picker lists them.
enum class SearchResultKind { video, channel, playlist };
inline constexpr std::array<SearchResultKind, 3> kAllSearchResultKinds{
    SearchResultKind::video, SearchResultKind::channel, SearchResultKind::playlist};
std::string_view rawValue(SearchResultKind kind);

// One item of the search answer (api/v1/search).
struct NativeSearchResult {
  std::string type;
  std::optional<std::string> videoId;
  std::optional<std::string> playlistId;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> authorId;
  std::optional<std::vector<NativeImageSource>> authorThumbnails;
  std::optional<std::string> playlistThumbnail;
  std::optional<std::string> description;
  std::optional<std::int64_t> subCount;
  std::optional<std::int64_t> videoCount;
  std::optional<std::int64_t> viewCount;
  std::optional<std::string> viewCountText;
  std::optional<std::string> publishedText;
  // Unix seconds.
  std::optional<std::int64_t> published;
  std::optional<std::int64_t> lengthSeconds;

  // "<type>:<first of videoId, playlistId, authorId>", else "<type>:<title or unknown>:<author>".
  std::string id() const;
  static NativeSearchResult fromJson(const boost::json::value& value, const std::string& path = {});
  bool operator==(const NativeSearchResult&) const = default;
};

// The pieces of a path between its slashes, empty ones dropped.
std::vector<std::string> pathPieces(std::string_view path);

// The column every grid of video cards uses: as many columns as fit, each 220 to 320 wide, 18
// apart, items aligned to the top.
struct AdaptiveColumn {
  double minimum;
  double maximum;
  double spacing;
};
inline constexpr AdaptiveColumn kNativeVideoCardColumn{220, 320, 18};
// How many columns of `column` a grid `width` wide holds (at least one).
int adaptiveColumnCount(const AdaptiveColumn& column, double width);

}  // namespace Nimbrel::Pages
