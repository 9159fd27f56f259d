/*
 * Builds the descriptive parts of a watch page: the description as HTML, the genre and license,
 * and the music credits. For the HTML, one cursor walks the text once from start to end while the
 * command runs say which stretches become links, so each run must begin where the previous one
 * ended or later. The other two readers match rows by their displayed English titles and ignore
 * rows with other titles.
 */
#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/rich_text.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/videos/description.hpp"
#include "server/content/videos/watch_rules.hpp"

#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::Videos::Parser {

namespace {

namespace json = boost::json;

std::int32_t int32_member(const json::value& object, std::string_view key) {
  const std::int64_t value = Json::as_int64(object, key);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  return static_cast<std::int32_t>(value);
}

// The subtraction is done in 64 bits, where no two 32-bit values can overflow, and then checked:
// -2147483648 minus 1 is computed exactly and throws instead of wrapping.
std::int32_t difference(std::int32_t a, std::int32_t b) {
  const std::int64_t value = std::int64_t{a} - b;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw ArithmeticOverflow();
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> optional_text(const json::value* value) {
  if (!value) return std::nullopt;
  return std::string(Reads::text(*value));
}

}  // namespace

std::string description_html_of(const json::value* secondary, std::string_view video_id) {
  const json::value* described = secondary ? Reads::opt(*secondary, {"attributedDescription"}) : nullptr;
  if (!described) return {};
  return attributed_text_html(*described, video_id);
}

std::string attributed_text_html(const json::value& described, std::string_view video_id) {
  const std::string_view content = Reads::req_text(described, {"content"});
  // Returns before the runs are read, so an empty text yields "" even if its "commandRuns" are
  // malformed.
  if (content.empty()) return {};

  std::string out;
  CharCursor cursor(content);
  const json::array* runs = Reads::opt_list(described, {"commandRuns"});
  if (!runs) {
    copy_string(out, cursor, utf16_length(content));
    return out;
  }
  // Counts the UTF-16 units taken from content so far and must stay in step with cursor, which
  // moves through the UTF-8 bytes. For "See abc now" with a run at 4 of length 3, 4 units are
  // copied as plain text and 3 as the link, position becomes 7, and the remaining 11 - 7 = 4 units
  // are " now".
  std::int32_t position = 0;
  for (const json::value& run : *runs) {
    const std::int32_t start = int32_member(run, "startIndex");
    const std::int32_t length = int32_member(run, "length");
    const std::int32_t copied = copy_string(out, cursor, difference(start, position));
    // The run's text goes into its own string so that parse_link_endpoint can replace it with a
    // link. A run without a command is appended as ordinary text.
    std::string link;
    copy_string(link, cursor, length);
    if (const json::value* command = Reads::opt(run, {"onTap", "innertubeCommand"}))
      link = parse_link_endpoint(*command, link, video_id);
    out += link;
    position = checked_add(checked_add(position, copied), length);
  }
  const std::int32_t rest = difference(utf16_length(content), position);
  // Nothing is left when the runs reach the end of the text, and rest is negative when they claim
  // more than it holds.
  if (rest > 0) copy_string(out, cursor, rest);
  return out;
}

// The genre starts as micro's "category" and is overwritten by a "Category" row. Both license
// titles write the same field, so the later row wins, even when it holds no text and clears the
// field.
MetadataRows metadata_rows(const json::value& micro, const json::value* secondary) {
  MetadataRows out;
  out.genre = optional_text(Reads::opt(micro, {"category"}));
  const json::array* rows =
      secondary ? Reads::opt_list(*secondary, {"metadataRowContainer", "metadataRowContainerRenderer", "rows"})
                : nullptr;
  if (!rows) return out;
  for (const json::value& row : *rows) {
    const std::optional<std::string> title = extract_text(Reads::opt(row, {"metadataRowRenderer", "title"}));
    const json::array* contents = Reads::opt_list(row, {"metadataRowRenderer", "contents"});
    const json::value* first = contents && !contents->empty() ? &contents->front() : nullptr;
    if (title == "Category") {
      const json::array* runs = first ? Reads::opt_list(*first, {"runs"}) : nullptr;
      if (runs && !runs->empty()) {
        out.genre = optional_text(Reads::opt(runs->front(), {"text"}));
        const json::value* id = Reads::opt(runs->front(), {"navigationEndpoint", "browseEndpoint", "browseId"});
        // A "browseId" that is not a string counts as absent here instead of raising a TypeError.
        out.genre_ucid = id && id->is_string() ? std::optional<std::string>(id->get_string()) : std::nullopt;
      } else {
        // A "Category" row without runs clears the genre, including the value taken from micro.
        out.genre.reset();
        out.genre_ucid.reset();
      }
    } else if (title == "License") {
      out.license = first ? optional_text(Reads::opt(*first, {"runs", 0, "text"})) : std::nullopt;
    } else if (title == "Licensed to YouTube by") {
      out.license = first ? optional_text(Reads::opt(*first, {"simpleText"})) : std::nullopt;
    }
  }
  return out;
}

json::array music_credits(const json::object& merged) {
  json::array out;
  const json::array* panels = Reads::opt_list(merged, {"engagementPanels"});
  // The music section is addressed by position, as the third item of the second panel, so at least
  // two panels are needed before indexing. A page that places it elsewhere yields no credits.
  if (!panels || panels->size() <= 1) return out;
  const json::array* lockups = Reads::opt_list(
      (*panels)[1], {"engagementPanelSectionListRenderer", "content", "structuredDescriptionContentRenderer", "items",
                     2, "videoDescriptionMusicSectionRenderer", "carouselLockups"});
  if (!lockups) return out;

  for (const json::value& lockup : *lockups) {
    std::string song;
    const json::value* title =
        Reads::opt(lockup, {"carouselLockupRenderer", "videoLockup", "compactVideoRenderer", "title"});
    if (title) {
      std::optional<std::string_view> text = Reads::opt_text(*title, {"simpleText"});
      if (!text) text = Reads::opt_text(*title, {"runs", 0, "text"});
      // A title that is present but has no text drops the whole credit, whereas a missing title
      // keeps it, and an info row may still name the song.
      if (!text) continue;
      song = *text;
    }
    std::string album, artist, license;
    if (const json::array* rows = Reads::opt_list(lockup, {"carouselLockupRenderer", "infoRows"})) {
      for (const json::value& row : *rows) {
        const std::optional<std::string> label = extract_text(Reads::opt(row, {"infoRowRenderer", "title"}));
        const auto value_of = [&](const char* key) {
          return extract_text(Reads::opt(row, {"infoRowRenderer", key})).value_or("");
        };
        if (label == "ARTIST") {
          artist = value_of("defaultMetadata");
        } else if (label == "SONG") {
          // Replaces the song taken from the lockup's title, with "" if the row has no
          // "defaultMetadata" text.
          song = value_of("defaultMetadata");
        } else if (label == "ALBUM") {
          album = value_of("defaultMetadata");
        } else if (label == "LICENSES") {
          license = value_of("expandedMetadata");
        }
      }
    }
    // Writes the four keys for each credit, with "" where nothing was found, so readers need not
    // test for them.
    json::object credit;
    credit["song"] = song;
    credit["album"] = album;
    credit["artist"] = artist;
    credit["license"] = license;
    out.push_back(std::move(credit));
  }
  return out;
}

}  // namespace Pavona::Videos::Parser
