#include "lib/json/error.hpp"
#include "server/base/text/dates.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/platform/extractors/parser_capture.hpp"
#include "server/platform/extractors/parsers.hpp"

#include <boost/json/value.hpp>

#include <array>
#include <cctype>
#include <limits>

namespace Pavona::Parsers {
namespace {

using boost::json::value;

// The text of the first metadata part without an icon whose text contains `word`.
std::optional<std::string_view> part_with(const boost::json::array& parts, std::string_view word) {
  for (const value& part : parts) {
    if (Reads::has(part, "icon")) continue;
    auto text = Reads::opt_text(part, {"text", "content"});
    if (text && text->find(word) != std::string_view::npos) return text;
  }
  return std::nullopt;
}

bool all_of(std::string_view text, int (*test)(int)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!test(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Whether a part's text is a relative date: it ends in "<digits> <word> ago" ("3 weeks ago",
// "Streamed 6 months ago"). A channel or title that merely holds the letters "ago" is none.
bool is_age_text(std::string_view text) {
  constexpr std::string_view kAgo = " ago";
  if (!text.ends_with(kAgo)) return false;
  text.remove_suffix(kAgo.size());
  const std::size_t unit_start = text.rfind(' ');
  if (unit_start == std::string_view::npos || !all_of(text.substr(unit_start + 1), &isalpha)) return false;
  text = text.substr(0, unit_start);
  const std::size_t number_start = text.rfind(' ');
  return all_of(number_start == std::string_view::npos ? text : text.substr(number_start + 1), &isdigit);
}

// The first part without an icon, in any row, whose text is a relative date.
std::optional<std::string_view> age_part(const boost::json::array& rows) {
  for (const value& row : rows) {
    const boost::json::array* parts = Reads::opt_list(row, {"metadataParts"});
    if (!parts) continue;
    for (const value& part : *parts) {
      if (Reads::has(part, "icon")) continue;
      auto text = Reads::opt_text(part, {"text", "content"});
      if (text && is_age_text(*text)) return text;
    }
  }
  return std::nullopt;
}

// The length badge's text: lists put it in a bottom overlay or in a badge overlay, whichever
// of the two comes first.
std::string_view length_text(const value& thumbnail) {
  for (const value& overlay : Reads::req_list(thumbnail, {"overlays"})) {
    if (const value* bottom = Reads::opt(overlay, {"thumbnailBottomOverlayViewModel"}))
      return Reads::req_text(*bottom, {"badges", 0, "thumbnailBadgeViewModel", "text"});
    if (const value* badge = Reads::opt(overlay, {"thumbnailOverlayBadgeViewModel"}))
      return Reads::req_text(*badge, {"thumbnailBadges", 0, "thumbnailBadgeViewModel", "text"});
  }
  throw Json::MissingMember("thumbnailBottomOverlayViewModel");
}

SearchVideo read_video(const value& r, const value& m, const AuthorFallback& fallback) {
  const value& thumbnail = Reads::req(r, {"contentImage", "thumbnailViewModel"});
  // A lockup without a thumbnail image is not a usable video.
  Reads::req_text(thumbnail, {"image", "sources", 0, "url"});

  SearchVideo video;
  video.id = Reads::req_text(r, {"contentId"});
  video.title = Reads::req_text(m, {"title", "content"});
  const boost::json::array& rows = Reads::req_list(m, {"metadata", "contentMetadataViewModel", "metadataRows"});
  const boost::json::array& parts =
      Reads::req_list(m, {"metadata", "contentMetadataViewModel", "metadataRows", 0, "metadataParts"});
  video.views = short_text_to_number(part_with(parts, "views").value_or("0"));
  auto age = age_part(rows);
  video.published = read_date_or_now(age, "publication date");
  video.length_seconds = decode_length_seconds(length_text(thumbnail));
  video.author = fallback.name;
  video.ucid = fallback.id;
  video.premiere_timestamp = Time{};
  return video;
}

// The number a count badge such as "12 videos" starts with; -1 without such a badge.
std::int32_t collection_count(const value& thumbnail) {
  static constexpr std::array<std::string_view, 3> kUnits = {"episodes", "videos", "lessons"};
  for (const value& overlay : Reads::req_list(thumbnail, {"overlays"})) {
    const boost::json::array* badges = Reads::opt_list(overlay, {"thumbnailOverlayBadgeViewModel", "thumbnailBadges"});
    if (!badges) continue;
    for (const value& badge : *badges) {
      auto text = Reads::opt_text(badge, {"thumbnailBadgeViewModel", "text"});
      if (!text) continue;
      bool counts = false;
      for (std::string_view unit : kUnits) counts = counts || text->ends_with(unit);
      if (!counts) continue;
      std::optional<std::int64_t> number = leading_digits(*text);
      if (!number || *number > std::numeric_limits<std::int32_t>::max()) {
        throw InvalidNumber("Int32", *text);
      }
      return static_cast<std::int32_t>(*number);
    }
  }
  return -1;
}

bool is_view_full_playlist_row(const boost::json::array& parts) {
  for (const value& part : parts) {
    if (Reads::opt_text(part, {"text", "content"}) == "View full playlist") return true;
  }
  return false;
}

// The row naming the owner: the first row with parts that is not the "View full playlist"
// row. A row with no parts at all ends the search.
const boost::json::array* author_row(const value& m) {
  const boost::json::array* rows = Reads::opt_list(m, {"metadata", "contentMetadataViewModel", "metadataRows"});
  if (!rows) return nullptr;
  for (const value& row : *rows) {
    const boost::json::array* parts = Reads::opt_list(row, {"metadataParts"});
    if (!parts || is_view_full_playlist_row(*parts)) continue;
    return parts->empty() ? nullptr : parts;
  }
  return nullptr;
}

void read_owner(SearchPlaylist& playlist, const value& m, const AuthorFallback& fallback) {
  playlist.author = fallback.name;
  playlist.ucid = fallback.id;
  const boost::json::array* parts = author_row(m);
  if (!parts) return;
  for (const value& part : *parts) {
    if (!Reads::opt(part, {"text", "commandRuns"})) continue;
    const value& text = Reads::req(part, {"text"});
    playlist.author = Reads::req_text(text, {"content"});
    playlist.ucid = first_command_run_browse_id(text).value_or(fallback.id);
    playlist.author_verified = first_attachment_run_icon_name(text) == "CHECK_CIRCLE_FILLED";
    return;
  }
}

SearchPlaylist read_collection(const value& r, const value& m, const AuthorFallback& fallback) {
  const value& thumbnail =
      Reads::req(r, {"contentImage", "collectionThumbnailViewModel", "primaryThumbnail", "thumbnailViewModel"});
  SearchPlaylist playlist;
  playlist.thumbnail = std::string(Reads::req_text(thumbnail, {"image", "sources", 0, "url"}));
  playlist.id = Reads::req_text(r, {"contentId"});
  playlist.video_count = collection_count(thumbnail);
  playlist.title = Reads::req_text(m, {"title", "content"});
  read_owner(playlist, m, fallback);
  return playlist;
}

ParseResult read_lockup(const value& r, const AuthorFallback& fallback) {
  std::string_view content_type = Reads::req_text(r, {"contentType"});
  const value& m = Reads::req(r, {"metadata", "lockupMetadataViewModel"});
  if (content_type == "LOCKUP_CONTENT_TYPE_VIDEO") return ListingItem(read_video(r, m, fallback));
  return ListingItem(read_collection(r, m, fallback));
}

}  // namespace

ParseResult LockupViewModelParser::process(const value& entry, const AuthorFallback& fallback) {
  const value* r = Json::find(entry, "lockupViewModel");
  if (!r) return {};
  return capture(kName, [&] { return read_lockup(*r, fallback); });
}

}  // namespace Pavona::Parsers
