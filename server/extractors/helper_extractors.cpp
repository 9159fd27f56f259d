/*
 * Reads single fields out of a parsed JSON item, falling back to zero or an empty string when the
 * field is absent.
 */
#include "server/extractors/helper_extractors.hpp"

#include "server/text/integers.hpp"
#include "server/text/json_reads.hpp"
#include "server/text/platform_text.hpp"
#include "server/text/text_errors.hpp"

#include <boost/json/value.hpp>

namespace Pavona::HelperExtractors {

std::int32_t get_video_count(const boost::json::value& item) {
  if (const boost::json::value* count_text = Json::find(item, "videoCountText")) {
    std::optional<std::string> text = extract_text(*count_text);
    // A text that counts subscribers says nothing about videos, so its digits must not be used.
    if (!text || text->find(" subscriber") != std::string::npos) return 0;
    std::string digits;
    // Separators and words are dropped: "1,234 videos" becomes "1234". A text without a digit
    // raises InvalidNumber.
    for (char c : *text) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    if (digits.empty()) throw InvalidNumber("Int32", *text);
    return to_int32(digits);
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
