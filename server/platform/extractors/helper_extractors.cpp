/*
 * Reads a list item's video count and its linked browse id from JSON, giving 0 or an empty text
 * when the members are absent.
 */
#include "server/platform/extractors/helper_extractors.hpp"

#include "server/base/text/integers.hpp"
#include "server/base/text/json_reads.hpp"
#include "server/base/text/platform_text.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/text/unreadable.hpp"

#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::HelperExtractors {

std::int32_t get_video_count(const boost::json::value& item) {
  if (const boost::json::value* count_text = Json::find(item, "videoCountText")) {
    std::optional<std::string> text = extract_text(*count_text);
    // A subscriber count under this key gives 0 at once, without a note and without trying
    // videoCount.
    if (!text || text->find(" subscriber") != std::string::npos) return 0;
    const std::int64_t count = short_text_to_number(*text);
    // Digits are checked apart from the count, so that "0 videos" passes as a genuine zero while a
    // text with no digit is noted.
    const bool has_digits = text->find_first_of("0123456789") != std::string::npos;
    if (!has_digits || count > std::numeric_limits<std::int32_t>::max()) {
      note_unreadable("video count", *text);
      return 0;
    }
    return static_cast<std::int32_t>(count);
  }
  if (const boost::json::value* count = Json::find(item, "videoCount")) {
    return to_int32(Reads::text(*count));
  }
  return 0;
}

std::string get_browse_id(const boost::json::value& item) {
  auto id = Reads::opt_text(item, {"navigationEndpoint", "browseEndpoint", "browseId"});
  return id ? std::string(*id) : std::string();
}

}  // namespace Pavona::HelperExtractors
