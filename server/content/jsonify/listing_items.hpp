#pragma once
// The JSON API's writers of list entries: one writer per kind, so that an entry looks the
// same in search results, channel tabs, trending, hashtag pages, playlists and feeds. Each
// writes one complete object into a builder the caller owns; "type" tells the kinds apart.
// `locale` names the translation tables of "viewCountText" and "publishedText" and changes
// nothing else; `public_base` is the server's public address that the videos' thumbnail URLs
// begin with ("" for bare paths). The writers fetch nothing and keep no state.
#include "server/base/records/channel_video.hpp"
#include "server/base/records/playlist_video.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <cstdint>
#include <string_view>

namespace Json {
class Builder;
}

namespace Pavona::JSONify::APIv1 {

// {"type":"video", ...}: "authorThumbnails" only when the item has an avatar URL,
// "premiereTimestamp" only when it has a premiere time.
void item(const SearchVideo& video, Json::Builder& json, std::string_view locale, std::string_view public_base);
// {"type":"channel", ...}: "channelHandle" null when the channel shows none.
void item(const SearchChannel& channel, Json::Builder& json);
// {"type":"playlist", ...} with its preview videos; "playlistThumbnail" null when none.
void item(const SearchPlaylist& playlist, Json::Builder& json, std::string_view public_base);
// {"type":"hashtag","title","url","videoCount","channelCount"}
void item(const SearchHashtag& hashtag, Json::Builder& json);
// {"type":"category","title","contents":[entries by kind]}
void item(const Category& category, Json::Builder& json, std::string_view locale, std::string_view public_base);
// {"type":"parse-error","errorMessage","errorBacktrace"}: the message null when the error
// has none; the backtrace is the error's report (exception_report).
void item(const ProblematicTimelineItem& problem, Json::Builder& json);

// Any entry of a mixed list, by its kind.
void item(const ListingItem& entry, Json::Builder& json, std::string_view locale, std::string_view public_base);

// {"type":"shortVideo", ...}: one upload of a channel; "viewCount" null when unknown.
void channel_video(const ChannelVideo& video, Json::Builder& json, std::string_view locale,
                   std::string_view public_base);

// {"type":"video", ...}: a playlist entry with its stored key as "index".
void playlist_video(const PlaylistVideo& video, Json::Builder& json, std::string_view public_base);
// The same at `position`, the stored key following it as "indexId" (upper-case hexadecimal of
// the key read as unsigned): the handle by which the server's own playlists address an entry.
void playlist_video(const PlaylistVideo& video, Json::Builder& json, std::int32_t position,
                    std::string_view public_base);

}  // namespace Pavona::JSONify::APIv1
