/*
 * Holds the small conversions that several JSON writers share: times to seconds or to an age text,
 * and one avatar address to a list of six sizes. The age text takes two steps, time to AgeStep and
 * AgeStep to translated text, so a caller can compare steps first.
 */
#include "server/content/jsonify/item_values.hpp"

#include "lib/json/builder.hpp"
#include "lib/regex/pattern.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/text_key.hpp"

#include <array>
#include <chrono>

namespace Pavona::JSONify::APIv1 {

namespace {

constexpr std::array<int, 6> kAuthorThumbnailSizes{32, 48, 76, 100, 176, 512};

}  // namespace

// The cast drops fractions toward zero: 1.9 s gives 1, and -1.9 s gives -1.
std::int64_t unix_seconds(Time time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

std::string published_text(std::string_view locale, Time time) { return published_text(locale, age_step(time)); }

std::string published_text(std::string_view locale, AgeStep step) {
  return I18n::translate(locale, "`x` ago", recode_age(step, locale));
}

const Regex::Pattern& avatar_size_pattern() {
  static const Regex::Pattern pattern(R"(=s\d+)");
  return pattern;
}

// Writes an array without a key, so inside an object the caller writes the key first. With "=s"
// and "", an address holding "=s88-c" gives "=s32-c" for the first entry. An address without a
// match is repeated unchanged with the six sizes.
void author_thumbnails(Json::Builder& json, std::string_view url, const Regex::Pattern& size, std::string_view prefix,
                       std::string_view suffix) {
  auto list = json.array();
  std::string replacement;
  for (int side : kAuthorThumbnailSizes) {
    replacement.assign(prefix).append(std::to_string(side)).append(suffix);
    auto thumbnail = json.object();
    json.field("url", size.replace_all(url, [&](const Regex::Match&) { return replacement; }));
    json.field("width", side);
    json.field("height", side);
  }
}

}  // namespace Pavona::JSONify::APIv1
