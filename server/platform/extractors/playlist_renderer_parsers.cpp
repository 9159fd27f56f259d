/*
 * Turns two playlist renderers, the grid form and the list form, into one SearchPlaylist type.
 * Each process looks for its own renderer key and returns an empty result when it is absent, which
 * tells the caller to try another parser. Once the key is found, the reading runs inside capture
 * under the parser's name. Reads through req must succeed, while opt reads fall back to empty text
 * or to the caller's author.
 */
#include "server/base/text/json_reads.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/platform/extractors/helper_extractors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// The grid form is read without a byline, so name and id come straight from the fallback, and
// videos stays empty.
SearchPlaylist read_grid_playlist(const value& r, const AuthorFallback& fallback) {
  SearchPlaylist playlist;
  playlist.title = extract_text(Reads::req(r, {"title"})).value_or("");
  playlist.id = std::string(Reads::opt_text(r, {"playlistId"}).value_or(""));
  playlist.author = fallback.name;
  playlist.ucid = fallback.id;
  playlist.author_verified = has_verified_badge(Reads::opt(r, {"ownerBadges"}));
  playlist.video_count = HelperExtractors::get_video_count(r);
  playlist.thumbnail = std::string(Reads::req_text(r, {"thumbnail", "thumbnails", 0, "url"}));
  return playlist;
}

SearchPlaylistVideo read_preview(const value& entry) {
  const value& v = Reads::req(entry, {"childVideoRenderer"});
  SearchPlaylistVideo video;
  video.title = std::string(Reads::opt_text(v, {"title", "simpleText"}).value_or(""));
  video.id = std::string(Reads::opt_text(v, {"videoId"}).value_or(""));
  auto length = Reads::opt_text(v, {"lengthText", "simpleText"});
  video.length_seconds = length ? decode_length_seconds(*length) : 0;
  return video;
}

SearchPlaylist read_playlist(const value& r, const AuthorFallback& fallback) {
  SearchPlaylist playlist;
  playlist.title = extract_text(Reads::req(r, {"title"})).value_or("");
  playlist.id = std::string(Reads::opt_text(r, {"playlistId"}).value_or(""));
  playlist.video_count = HelperExtractors::get_video_count(r);
  playlist.thumbnail = std::string(Reads::req_text(r, {"thumbnails", 0, "thumbnails", 0, "url"}));

  // Name and id are taken from the same source, so an owner's name is not paired with the fallback
  // id. A run without text fails the read instead of using the fallback.
  if (const value* run = Reads::opt(r, {"shortBylineText", "runs", 0})) {
    playlist.author = Reads::req_text(*run, {"text"});
    playlist.ucid = HelperExtractors::get_browse_id(*run);
  } else {
    playlist.author = fallback.name;
    playlist.ucid = fallback.id;
  }
  playlist.author_verified = has_verified_badge(Reads::opt(r, {"ownerBadges"}));

  if (const boost::json::array* videos = Reads::opt_list(r, {"videos"})) {
    for (const value& entry : *videos) playlist.videos.push_back(read_preview(entry));
  }
  return playlist;
}

}  // namespace

ParseResult GridPlaylistRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "gridPlaylistRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_grid_playlist(*r, fallback))); });
}

ParseResult PlaylistRendererParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "playlistRenderer");
  if (!r) return {};
  return capture(kName, [&] { return ParseResult(ListingItem(read_playlist(*r, fallback))); });
}

}  // namespace Pavona::Parsers
