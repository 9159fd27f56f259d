#pragma once
// The rules behind single keys of the information document, shared by the full watch-page
// parse and the player-only document. Internal to the videos module, except attributed_text_html,
// which the comment parser shares.
#include "server/base/records/time.hpp"
#include "server/content/videos/video_accessors.hpp"

#include <boost/json/array.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Videos::Parser {

// The value of the text's decimal digits, every other character dropped; nothing when
// there are none or they overflow 64 bits.
std::optional<std::int64_t> digits_of(std::string_view text);

struct DatesAndKind {
  VideoType type = VideoType::Video;
  Time published;
};

// `primary` may be null (no primary info renderer); `micro` is an object, empty when the
// answer has no microformat.
DatesAndKind dates_and_kind(const boost::json::object& merged, const boost::json::value& micro,
                            const boost::json::value& details, const boost::json::value* primary);

// The texts of the list `from` → `key`, empty when absent. Json::TypeError for another kind
// in its place or among its elements.
boost::json::array texts_or_empty(const boost::json::value& from, std::string_view key);

// micro → "lengthSeconds", else details → "lengthSeconds" (required), read as an integer. A
// length outside 32 bits, which the record's reader takes, reads as 0, as a view count that
// overflows reads as none.
std::int64_t length_seconds_of(const boost::json::value& micro, const boost::json::value& details);

// micro → "description" → "simpleText" when non-empty, else details → "shortDescription", else "".
std::string description_of(const boost::json::value& micro, const boost::json::value& details);

struct LikesAndComments {
  std::int64_t likes = 0;
  bool comments_enabled = false;
};
LikesAndComments likes_and_comments(const boost::json::value* primary, const boost::json::array* contents);

boost::json::array related_videos_of(const boost::json::value& main, const boost::json::object& merged);

std::string description_html_of(const boost::json::value* secondary, std::string_view video_id);

// HTML of an attributed text ({"content", "commandRuns"?}): the text escaped, each command
// run's range (UTF-16 units) made a link by parse_link_endpoint when it has
// onTap/innertubeCommand. "" for an empty content. Throws Json::MissingMember / TypeError for
// another shape, ArithmeticOverflow for ranges beyond 32 bits.
std::string attributed_text_html(const boost::json::value& described, std::string_view video_id);

struct MetadataRows {
  std::optional<std::string> genre;
  std::optional<std::string> genre_ucid;
  std::optional<std::string> license;
};
MetadataRows metadata_rows(const boost::json::value& micro, const boost::json::value* secondary);

boost::json::array music_credits(const boost::json::object& merged);

}  // namespace Pavona::Videos::Parser
