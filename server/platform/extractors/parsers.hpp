#pragma once
// The renderer parsers. Each looks up its renderer key in a list entry and yields nothing
// when the key is absent; otherwise it reads the renderer into a listing item (or, for the
// continuation parser, a continuation marker).
//
// Reading is lenient: most values are optional with a default, and the caller's author
// fallback stands in for a channel the entry does not name. Any error while reading a found
// renderer is captured: it is logged at debug level ("<parser>: Failed to render item." and
// "<parser>: Got exception: <message>") and the parser yields a ProblematicTimelineItem.
// The lookup of the renderer key itself is not captured: an entry that is no JSON object
// throws Json::TypeError. The continuation parser captures nothing.
//
// Each parser's kName is the name the log lines print.
#include "server/platform/extractors/listing_item.hpp"

#include <boost/json/fwd.hpp>

#include <string_view>

namespace Pavona::Parsers {

// richItemRenderer/content: the first result of the video, reel-item, playlist and lockup
// parsers on the content, else its shortsLockupViewModel as a SearchVideo.
struct RichItemRendererParser {
  static constexpr std::string_view kName = "Parsers::RichItemRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// videoRenderer, else gridVideoRenderer: a SearchVideo.
struct VideoRendererParser {
  static constexpr std::string_view kName = "Parsers::VideoRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// channelRenderer, else gridChannelRenderer: a SearchChannel.
struct ChannelRendererParser {
  static constexpr std::string_view kName = "Parsers::ChannelRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// gridPlaylistRenderer: a SearchPlaylist owned by the fallback author.
struct GridPlaylistRendererParser {
  static constexpr std::string_view kName = "Parsers::GridPlaylistRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// playlistRenderer: a SearchPlaylist with its preview videos.
struct PlaylistRendererParser {
  static constexpr std::string_view kName = "Parsers::PlaylistRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// shelfRenderer: a Category of the shelf's items (continuations dropped); nothing for a
// shelf whose content is none of the four list renderers. A shelf inside kMaxShelfDepth
// others is not read: it is a ProblematicTimelineItem ("Shelves nested deeper than ...").
inline constexpr int kMaxShelfDepth = 8;
struct CategoryRendererParser {
  static constexpr std::string_view kName = "Parsers::CategoryRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// reelItemRenderer: a SearchVideo of a short.
struct ReelItemRendererParser {
  static constexpr std::string_view kName = "Parsers::ReelItemRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// itemSectionRenderer/contents/0: what the video, else the playlist parser makes of it.
struct ItemSectionRendererParser {
  static constexpr std::string_view kName = "Parsers::ItemSectionRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// continuationItemRenderer: a Continuation when it carries a token, else nothing.
struct ContinuationItemRendererParser {
  static constexpr std::string_view kName = "Parsers::ContinuationItemRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// hashtagTileRenderer: a SearchHashtag.
struct HashtagRendererParser {
  static constexpr std::string_view kName = "Parsers::HashtagRendererParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// lockupViewModel: a SearchVideo for the video content type, else a SearchPlaylist.
struct LockupViewModelParser {
  static constexpr std::string_view kName = "Parsers::LockupViewModelParser";
  static ParseResult process(const boost::json::value& entry, const AuthorFallback& fallback);
};

// The shorts lockup inside a rich item; its errors are logged under this name.
struct ShortsLockupViewModelParser {
  static constexpr std::string_view kName = "Parsers::ShortsLockupViewModelParser";
  // `shorts_lockup` is the value of shortsLockupViewModel.
  static ParseResult read(const boost::json::value& shorts_lockup, const AuthorFallback& fallback);
};

}  // namespace Pavona::Parsers
