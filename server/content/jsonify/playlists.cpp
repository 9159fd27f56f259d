/*
 * Writes a playlist or a mix as one JSON object, the scalar fields first and the "videos" array
 * last. The values returned by object() and array() keep their level open until they go out of
 * scope, so their scopes decide the nesting. Playlist entries are handed on to the listing
 * writers, while a mix writes its entries itself.
 */
#include "server/content/jsonify/playlists.hpp"

#include "lib/json/builder.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/html_to_content.hpp"
#include "server/content/jsonify/item_values.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/jsonify/video.hpp"

namespace Pavona::JSONify::APIv1 {

namespace {

// "=<digits>", the size part of a playlist owner's avatar URL.
const Regex::Pattern& owner_avatar_size() {
  // The digits must directly follow the '='; with the prefix "=s" passed below, "=88" becomes
  // "=s32".
  static const Regex::Pattern pattern(R"(=\d+)");
  return pattern;
}

}  // namespace

// `videos` may be one page of the playlist: "videoCount" comes from the playlist's own count, not
// from the size of the vector.
void playlist(const PavonaPlaylist& playlist, const std::vector<PlaylistVideo>& videos, std::int32_t offset,
              Json::Builder& json, std::string_view public_base) {
  // Escaped once for both fields: "description" is derived from this HTML, not taken from the
  // stored text.
  const std::string description_html = html_escape(playlist.description);
  auto object = json.object();
  json.field("type", "pavonaPlaylist");
  json.field("title", playlist.title);
  json.field("playlistId", playlist.id);
  json.field("author", playlist.author);
  json.field("authorId", nullptr);
  json.field("authorUrl", nullptr);
  { auto none = json.array("authorThumbnails"); }
  json.field("description", Helpers::html_to_content(description_html));
  json.field("descriptionHtml", description_html);
  json.field("videoCount", playlist.video_count);
  json.field("viewCount", 0);
  json.field("updated", unix_seconds(playlist.updated));
  json.field("isListed", playlist.privacy == PlaylistPrivacy::Public);
  auto list = json.array("videos");
  // With an offset of 100, the third entry is written at position 102.
  std::int32_t position = offset;
  for (const PlaylistVideo& video : videos) playlist_video(video, json, position++, public_base);
}

void playlist(const Playlist& playlist, const std::vector<PlaylistEntry>& videos, Json::Builder& json,
              std::string_view public_base) {
  auto object = json.object();
  json.field("type", "playlist");
  json.field("title", playlist.title);
  json.field("playlistId", playlist.id);
  json.key("playlistThumbnail");
  // The key is written either way, so a reader finds null and not a missing member.
  if (playlist.thumbnail) {
    json.value(*playlist.thumbnail);
  } else {
    json.null();
  }
  json.field("author", playlist.author);
  json.field("authorId", playlist.ucid);
  // Without a channel id the address is an empty text, not a bare "/channel/".
  json.field("authorUrl", playlist.ucid.empty() ? std::string() : "/channel/" + playlist.ucid);
  json.key("subtitle");
  if (playlist.subtitle) {
    json.value(*playlist.subtitle);
  } else {
    json.null();
  }
  json.key("authorThumbnails");
  author_thumbnails(json, playlist.author_thumbnail, owner_avatar_size(), "=s", "");
  json.field("description", playlist.description);
  json.field("descriptionHtml", playlist.description_html);
  json.field("videoCount", playlist.video_count);
  json.field("viewCount", playlist.views);
  json.field("updated", unix_seconds(playlist.updated));
  json.field("isListed", true);
  auto list = json.array("videos");
  for (const PlaylistEntry& entry : videos) {
    // An entry that could not be read keeps its place in the list as an error object. std::get
    // throws for any other alternative, so a new kind of entry needs its own branch here.
    if (const auto* video = std::get_if<PlaylistVideo>(&entry)) {
      playlist_video(*video, json, public_base);
    } else {
      item(std::get<ProblematicTimelineItem>(entry), json);
    }
  }
}

// These entries carry no "type", unlike those of the playlists, and take their "index" from the
// mix.
void mix(const Mix& mix, Json::Builder& json, std::string_view public_base) {
  auto object = json.object();
  json.field("title", mix.title);
  json.field("mixId", mix.id);
  auto list = json.array("videos");
  for (const MixVideo& video : mix.videos) {
    auto entry = json.object();
    json.field("title", video.title);
    json.field("videoId", video.id);
    json.field("author", video.author);
    json.field("authorId", video.ucid);
    json.field("authorUrl", "/channel/" + video.ucid);
    json.key("videoThumbnails");
    // Writes a bare array, so the key has to come just before it.
    thumbnails(json, video.id, public_base);
    json.field("index", video.index);
    json.field("lengthSeconds", video.length_seconds);
  }
}

}  // namespace Pavona::JSONify::APIv1
