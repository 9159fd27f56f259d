/*
 * Turns the platform's JSON for playlists, their entry pages and mixes into records, and builds
 * the titles, request fields and tokens that go the other way. read_playlist fills a playlist from
 * the sidebar; extract_playlist_videos finds the entry list in whichever frame the answer uses and
 * reads each entry by its form; read_mix_page starts a mix at the wanted video. The opt readers
 * give nothing for a missing element where the req readers throw, so the choice between them
 * decides which gaps are tolerated.
 */
#include "server/content/playlists/mix.hpp"
#include "server/content/playlists/playlist.hpp"
#include "server/content/playlists/playlist_videos.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/text_errors.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <exception>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

// The readers of the platform's playlist and mix answers, and the texts the server sends: no
// request and no database here.
namespace Pavona {

namespace {

using Reads::opt;
using Reads::opt_list;
using Reads::opt_text;
using Reads::req;
using Reads::req_text;

// A missing text becomes an empty string, so the caller cannot tell it from a text the platform
// sent empty.
std::string optional_text(const boost::json::value& from, Json::Path path) {
  return std::string(opt_text(from, path).value_or(""));
}

// The digits of `text` read as a number; 0 when there are none or they do not fit.
template <class Int>
Int digits_of(std::string_view text) {
  // Keeping only the digits drops thousands separators, so "1,234 videos" gives 1234. The text
  // should hold just one number, since digits from different places are joined.
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  Int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars reports an error both for no digits at all, as in "No views", and for a number too
  // large for Int. Read as 32 bits, "3,000,000,000" therefore gives 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

// The runs are joined before anything is matched, because the number and its word may stand in
// separate ones: "12" and " videos" give "12 videos". A line of neither form gives nothing, and
// read_stats passes over it.
std::optional<std::string> stat_text(const boost::json::value& stat) {
  if (const boost::json::array* runs = opt_list(stat, {"runs"})) {
    std::string text;
    for (const boost::json::value& run : *runs) text += Reads::req_text(run, {"text"});
    return text;
  }
  if (std::optional<std::string_view> simple = opt_text(stat, {"simpleText"})) return std::string(*simple);
  return std::nullopt;
}

// The result is a view into `text`, whose characters must outlive it. A text without the prefix
// comes back unchanged, so calls can be nested to try one opening after another.
std::string_view without_prefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// Lines are told apart by the English words in them, not by their place, so they may come in any
// order and some may be missing. A field whose line is missing keeps the value it had.
void read_stats(const boost::json::value& info, Playlist& playlist) {
  const boost::json::array* stats = opt_list(info, {"stats"});
  if (!stats) return;
  for (const boost::json::value& stat : *stats) {
    const std::optional<std::string> text = stat_text(stat);
    if (!text) continue;
    if (text->find("video") != std::string::npos || text->find("episode") != std::string::npos) {
      playlist.video_count = digits_of<std::int32_t>(*text);
    } else if (text->find("view") != std::string::npos) {
      // Read as 64 bits because view totals can exceed the 32-bit range that is enough for the
      // video count.
      playlist.views = digits_of<std::int64_t>(*text);
    } else if (text->find("Pay to watch") == std::string::npos) {
      // A line that is neither count is tried as a date, apart from the "Pay to watch" label.
      // Either opening is stripped first, so "Updated today" reaches read_date as "today".
      const std::string_view date = without_prefix(without_prefix(*text, "Last updated on "), "Updated ");
      if (const std::optional<Time> updated = read_date(date, "playlist update date")) playlist.updated = *updated;
    }
  }
}

// Runs fill the plain text and the HTML together. The simpleText form fills the plain text alone
// and leaves description_html at its default. The runs are appended, so the description must be
// empty on entry.
void read_description(const boost::json::value& info, Playlist& playlist) {
  const boost::json::value* description = opt(info, {"description"});
  if (!description) return;
  if (const boost::json::array* runs = opt_list(*description, {"runs"})) {
    for (const boost::json::value& run : *runs) playlist.description += Reads::req_text(run, {"text"});
    playlist.description_html = content_to_comment_html(*runs, "");
    return;
  }
  playlist.description = optional_text(*description, {"simpleText"});
}

// The renderer named first wins when an answer has both, and the 0 in the path takes the first
// image listed.
std::optional<std::string> read_thumbnail(const boost::json::value& info) {
  for (std::string_view renderer : {"playlistVideoThumbnailRenderer", "playlistCustomThumbnailRenderer"}) {
    if (std::optional<std::string_view> url =
            opt_text(info, {"thumbnailRenderer", renderer, "thumbnail", "thumbnails", 0, "url"})) {
      return std::string(*url);
    }
  }
  return std::nullopt;
}

// The first metadata part whose text has command runs, in the first row that has one.
const boost::json::value* owner_part(const boost::json::value& lockup) {
  const boost::json::array* rows =
      opt_list(lockup, {"metadata", "lockupMetadataViewModel", "metadata", "contentMetadataViewModel", "metadataRows"});
  if (!rows) return nullptr;
  for (const boost::json::value& row : *rows) {
    const boost::json::array* parts = opt_list(row, {"metadataParts"});
    if (!parts) continue;
    for (const boost::json::value& part : *parts) {
      // The pointer leads into the caller's JSON and is valid only while that lives. Command runs
      // are asked for because lockup_entry takes the channel id from them.
      if (opt_list(part, {"text", "commandRuns"})) return &part;
    }
  }
  return nullptr;
}

// Most gaps are tolerated here: without a watch endpoint the id stays empty, the index -1 and the
// playlist id the one asked for. Once an owner part is found, though, its text is required, and a
// missing one throws.
PlaylistVideo lockup_entry(std::string_view plid, const boost::json::value& lockup) {
  PlaylistVideo video;
  video.plid = std::string(plid);
  video.index = -1;
  if (const boost::json::value* watch =
          opt(lockup, {"rendererContext", "commandContext", "onTap", "innertubeCommand", "watchEndpoint"})) {
    video.id = std::string(opt_text(*watch, {"videoId"}).value_or(""));
    // The list named by the entry's own link takes the place of the one asked for.
    if (std::optional<std::string_view> list = opt_text(*watch, {"playlistId"})) video.plid = std::string(*list);
    if (const boost::json::value* index = opt(*watch, {"index"})) video.index = Json::as_int64(*index);
  }
  video.title = std::string(opt_text(lockup, {"metadata", "lockupMetadataViewModel", "title", "content"}).value_or(""));
  if (const boost::json::value* part = owner_part(lockup)) {
    video.author = std::string(Reads::req_text(*part, {"text", "content"}));
    video.ucid = std::string(first_command_run_browse_id(Reads::req(*part, {"text"})).value_or(""));
  }
  const std::optional<std::string_view> duration =
      opt_text(lockup, {"contentImage", "thumbnailViewModel", "overlays", 0, "thumbnailBottomOverlayViewModel",
                        "badges", 0, "thumbnailBadgeViewModel", "text"});
  video.length_seconds = duration ? decode_length_seconds(*duration) : 0;
  // A missing length is taken as the sign of a live stream, which has none to show; its length is
  // then 0.
  video.live_now = !duration;
  // No date is read from either form of entry, so this is the time of reading and must not be
  // taken for the upload date.
  video.published = current_time();
  return video;
}

// The older form of an entry, which the platform still sends for many playlists.
PlaylistVideo renderer_entry(std::string_view plid, const boost::json::value& renderer) {
  PlaylistVideo video;
  // Required, unlike in the lockup form: an entry without a video id throws, and
  // extract_playlist_videos keeps the exception in its place.
  video.id = std::string(Reads::req_text(renderer, {"videoId"}));
  video.plid = std::string(plid);
  video.index = -1;
  if (const boost::json::value* watch = opt(renderer, {"navigationEndpoint", "watchEndpoint"})) {
    if (std::optional<std::string_view> list = opt_text(*watch, {"playlistId"})) video.plid = std::string(*list);
    if (const boost::json::value* index = opt(*watch, {"index"})) video.index = Json::as_int64(*index);
  }
  video.title = extract_text(opt(renderer, {"title"})).value_or("");
  // Only the first run of the byline counts. Without a byline the author and channel stay empty;
  // with an unlinked one the name is kept and the channel stays empty.
  if (const boost::json::value* run = opt(renderer, {"shortBylineText", "runs", 0})) {
    video.author = std::string(Reads::req_text(*run, {"text"}));
    video.ucid = std::string(opt_text(*run, {"navigationEndpoint", "browseEndpoint", "browseId"}).value_or(""));
  }
  std::optional<std::string> length = extract_text(opt(renderer, {"lengthText"}));
  video.length_seconds = length ? decode_length_seconds(*length) : 0;
  video.live_now = !length;
  video.published = current_time();
  return video;
}

// A member of the answer's top level. (Reads::req on the object itself would read a copy made
// for the call, and hand back a reference into it.)
const boost::json::value& top(const boost::json::object& answer, std::string_view key) {
  if (const boost::json::value* found = answer.if_contains(key)) return *found;
  throw Json::MissingMember(key);
}

// Finds the array of entries in an answer that has "contents". The reference leads into `answer`,
// so the answer must outlive its use.
const boost::json::array& tab_list(const boost::json::object& answer) {
  const boost::json::array& tabs = Reads::req_list(top(answer, "contents"), {"twoColumnBrowseResultsRenderer", "tabs"});
  const boost::json::value* selected = nullptr;
  for (const boost::json::value& tab : tabs) {
    const boost::json::value& renderer = Reads::req(tab, {"tabRenderer"});
    const boost::json::value* flag = opt(renderer, {"selected"});
    // The first tab flagged as selected ends the search. A tab before it without a tabRenderer
    // throws, as that element is required.
    if (flag && Reads::boolean(*flag)) {
      selected = &renderer;
      break;
    }
  }
  if (!selected) throw std::out_of_range("Index out of bounds: no selected tab");
  const boost::json::value* content = opt(*selected, {"contents"});
  if (!content) content = opt(*selected, {"content"});
  if (content) {
    return Reads::req_list(*content, {"sectionListRenderer", "contents", 0, "itemSectionRenderer", "contents"});
  }
  // A selected tab without content means the entries are looked for in the response actions. The
  // empty array is static because a reference to it is returned, and a local one would be gone by
  // then.
  static const boost::json::array kNone;
  const boost::json::array& actions = Reads::list(top(answer, "onResponseReceivedActions"));
  // Must come before actions[0], since indexing an empty array is undefined.
  if (actions.empty()) return kNone;
  // A first page answers with a "reload" action, the pages after it with an "append" one.
  if (opt(actions[0], {"reloadContinuationItemsCommand"})) {
    return Reads::req_list(actions[0], {"reloadContinuationItemsCommand", "continuationItems"});
  }
  return Reads::req_list(actions[0], {"appendContinuationItemsAction", "continuationItems"});
}

std::int32_t int32_of(const boost::json::value& value) {
  const std::int64_t number = Json::as_int64(value);
  // Checked before narrowing: 2147483647 passes, while 2147483648 throws instead of turning
  // negative.
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    throw ArithmeticOverflow();
  }
  return static_cast<std::int32_t>(number);
}

// The channel of a panel entry's byline. A video of several channels opens a dialog that
// lists them instead of linking one: its first channel is the entry's.
std::string_view author_channel(const boost::json::value& run) {
  const boost::json::value& endpoint = req(run, {"navigationEndpoint"});
  // The dialog is used only when there is no direct link. With neither, the last line throws for
  // the missing browseEndpoint.
  if (!Reads::has(endpoint, "browseEndpoint") && Reads::has(endpoint, "showDialogCommand")) {
    return req_text(endpoint, {"showDialogCommand", "panelLoadingStrategy", "inlineContent", "dialogViewModel",
                               "customContent", "listViewModel", "listItems", 0, "listItemViewModel", "rendererContext",
                               "commandContext", "onTap", "innertubeCommand", "browseEndpoint", "browseId"});
  }
  return req_text(endpoint, {"browseEndpoint", "browseId"});
}

// Every field is required here, unlike in the playlist entry readers, and read_mix_page catches
// nothing: one titled entry without a length, for instance, ends the reading of the whole panel.
MixVideo mix_video(const boost::json::value& renderer, std::string_view rdid) {
  const boost::json::value& run = req(renderer, {"longBylineText", "runs", 0});
  MixVideo video;
  video.title = std::string(req_text(renderer, {"title", "simpleText"}));
  video.id = std::string(req_text(renderer, {"videoId"}));
  video.author = std::string(req_text(run, {"text"}));
  video.ucid = std::string(author_channel(run));
  video.length_seconds = decode_length_seconds(req_text(renderer, {"lengthText", "simpleText"}));
  video.index = int32_of(req(renderer, {"navigationEndpoint", "watchEndpoint", "index"}));
  video.rdid = std::string(rdid);
  return video;
}

}  // namespace

bool is_own_playlist_id(std::string_view id) { return id.starts_with("PV"); }

std::string platform_playlist_id(std::string_view id) {
  // Only the first two characters change, so "UCabc" gives "UUabc". A converted id passes through
  // unchanged, so converting twice does no harm: produce_playlist_continuation also receives ids
  // that get_platform_playlist has converted.
  if (id.starts_with("UC")) return "UU" + std::string(id.substr(2));
  return std::string(id);
}

Playlist read_playlist(const boost::json::object& answer, std::string id) {
  const boost::json::array* items = Reads::opt_list(answer, {"sidebar", "playlistSidebarRenderer", "items"});
  if (!items) throw InfoException("Could not extract playlistSidebarRenderer.");
  // The test for an empty list comes first so that this case raises the InfoException below and
  // not the range error of at(0).
  const boost::json::value* info = items->empty() ? nullptr : opt(items->at(0), {"playlistSidebarPrimaryInfoRenderer"});
  if (!info) throw InfoException("Could not extract playlist info");

  Playlist playlist;
  playlist.id = std::move(id);
  // Set before read_stats runs, which replaces it only when it finds a readable date.
  playlist.updated = current_time();
  playlist.title = optional_text(*info, {"title", "runs", 0, "text"});
  read_description(*info, playlist);
  playlist.thumbnail = read_thumbnail(*info);
  if (const boost::json::value* subtitle = opt(answer, {"header", "playlistHeaderRenderer", "subtitle"})) {
    playlist.subtitle = extract_text(subtitle);
  }
  read_stats(*info, playlist);

  // The owner stands in the second sidebar item. A playlist with a single item is accepted with
  // empty author fields, but a second item without an owner is an error.
  if (items->size() >= 2) {
    const boost::json::value* owner =
        opt(items->at(1), {"playlistSidebarSecondaryInfoRenderer", "videoOwner", "videoOwnerRenderer"});
    if (!owner) throw InfoException("Could not extract author info");
    playlist.author = optional_text(*owner, {"title", "runs", 0, "text"});
    playlist.author_thumbnail = optional_text(*owner, {"thumbnail", "thumbnails", 0, "url"});
    playlist.ucid = optional_text(*owner, {"title", "runs", 0, "navigationEndpoint", "browseEndpoint", "browseId"});
  }
  return playlist;
}

std::string playlist_title(std::string_view title) {
  if (title.size() <= kMaxPlaylistTitle) return std::string(title);
  // title[end] is the first byte left out, and it exists because the title is longer than the
  // limit. If bytes 149 and 150 form one character, byte 150 is a continuation byte, so end drops
  // to 149 and the whole character goes.
  std::size_t end = kMaxPlaylistTitle;
  // Step back over continuation bytes to the start of the character the cut falls in.
  while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
  return std::string(title.substr(0, end));
}

std::string produce_playlist_continuation(std::string_view id, std::int64_t position) {
  const std::string list = platform_playlist_id(id);

  boost::json::object offset;
  // In these keys the first number is the field and the last word the way its value is written.
  // The position is encoded on its own first because the page carries it as text: 100 becomes the
  // bytes 08 64 and then "PT:CGQ".
  offset["1:varint"] = position;
  std::string offset_bytes;
  Quillon::Any::from_json(offset, offset_bytes);

  boost::json::object marker;
  marker["1:0:varint"] = 0;
  boost::json::object page;
  // Integer division gives the page number alone: position 250 lies on page 2, and the exact 250
  // travels in field 15.
  page["1:varint"] = position / kPlaylistPage;
  page["15:string"] = "PT:" + Quillon::base64_url_encode_unpadded(offset_bytes);
  page["104:embedded"] = std::move(marker);

  boost::json::object browse;
  browse["2:string"] = "VL" + list;
  browse["3:base64"] = std::move(page);
  browse["35:string"] = list;
  boost::json::object token;
  token["80226972:embedded"] = std::move(browse);
  return Quillon::encode_token(token);
}

std::vector<PlaylistEntry> extract_playlist_videos(std::string_view plid, const boost::json::object& answer) {
  const boost::json::array* list = nullptr;
  // "contents" is looked for first, so an answer with both members is read as a browse page.
  if (answer.contains("contents")) {
    list = &tab_list(answer);
  } else if (answer.contains("response")) {
    list = &Reads::req_list(top(answer, "response"),
                            {"continuationContents", "playlistVideoListContinuation", "contents"});
  } else {
    return {};
  }

  std::vector<PlaylistEntry> entries;
  for (const boost::json::value& item : *list) {
    const boost::json::value* lockup = opt(item, {"lockupViewModel"});
    const boost::json::value* renderer = lockup ? nullptr : opt(item, {"playlistVideoRenderer"});
    if (!lockup && !renderer) continue;
    // The try block stands inside the loop, so a bad entry costs only itself and the order is
    // kept. Errors in the frame around the entries arise before the loop and leave the function.
    try {
      entries.emplace_back(lockup ? lockup_entry(plid, *lockup) : renderer_entry(plid, *renderer));
    } catch (const std::exception&) {
      // current_exception holds on to the exception being handled, so its type and message survive
      // the end of this block.
      entries.emplace_back(ProblematicTimelineItem(std::current_exception()));
    }
  }
  return entries;
}

std::vector<std::pair<std::string, std::string>> mix_next_fields(std::string_view rdid, std::string_view video_id) {
  // Comes before the test for an empty id, so an album read carries a videoId even when the caller
  // named none.
  if (rdid.starts_with("OLAK5uy_")) video_id = kAlbumStartVideo;
  std::vector<std::pair<std::string, std::string>> fields;
  if (!video_id.empty()) fields.emplace_back("videoId", std::string(video_id));
  fields.emplace_back("playlistId", std::string(rdid));
  return fields;
}

MixPage read_mix_page(const boost::json::value& answer, std::string_view rdid, std::string_view video_id) {
  const boost::json::value& results = req(answer, {"contents", "twoColumnWatchNextResults"});
  // Optional so that a missing panel can be told apart from a malformed one: the first raises the
  // InfoException, the second the error of the reader that meets it.
  const boost::json::value* panel = Reads::opt(results, {"playlist"});
  if (!panel) throw InfoException("Could not create mix.");
  const boost::json::value& playlist = req(*panel, {"playlist"});
  MixPage page;
  page.title = std::string(req_text(playlist, {"title"}));
  const boost::json::array& entries = Reads::req_list(playlist, {"contents"});

  // Stays 0 when no entry matches, which makes the page begin at the top. With entries A, B, C and
  // B wanted, first becomes 1 and the page holds B and C.
  std::size_t first = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (req_text(entries[i], {"playlistPanelVideoRenderer", "videoId"}) == video_id) {
      first = i;
      break;
    }
  }
  for (std::size_t i = 0; i < first; ++i) req_text(entries[i], {"playlistPanelVideoRenderer", "videoId"});
  for (std::size_t i = first; i < entries.size(); ++i) {
    const boost::json::value& renderer = req(entries[i], {"playlistPanelVideoRenderer"});
    // Read for its check alone: an entry without a video id throws even if it has no title and
    // would be skipped on the next line.
    req_text(renderer, {"videoId"});
    if (!Reads::has(renderer, "title")) continue;
    page.videos.push_back(mix_video(renderer, rdid));
  }
  return page;
}

std::vector<MixVideo> distinct_mix_videos(std::vector<MixVideo> videos) {
  std::unordered_set<std::string> seen;
  std::vector<MixVideo> kept;
  for (MixVideo& video : videos) {
    // Tested before an entry is taken, so the list stops at exactly kMaxMixVideos and the rest are
    // not looked at.
    if (kept.size() == kMaxMixVideos) break;
    // insert copies the id before the video is moved away, and `second` is true only for a new id.
    // The first occurrence wins and the order stays, so A, B, A, C gives A, B, C. Repeats are
    // expected, as the second answer of a mix is asked for at the last entry of the first.
    if (seen.insert(video.id).second) kept.push_back(std::move(video));
  }
  return kept;
}

}  // namespace Pavona
