#pragma once
// Values that the video writer and the listing writers write alike.
#include "server/base/records/time.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Json {
class Builder;
}

namespace Regex {
class Pattern;
}

namespace Pavona {
struct AgeStep;
}

namespace Pavona::JSONify::APIv1 {

// Seconds since 1970-01-01 UTC, negative before.
std::int64_t unix_seconds(Time time);

// "`x` ago" of `locale` with the elapsed time of `time`.
std::string published_text(std::string_view locale, Time time);
// The same for the age `step` that age_step gave for the time (server/base/i18n/age_text.hpp).
std::string published_text(std::string_view locale, AgeStep step);

// "=s\d+", the size part of an avatar URL; compiled once.
const Regex::Pattern& avatar_size_pattern();

// [{"url","width","height"} x 6] for the sides 32, 48, 76, 100, 176 and 512: `url` with every
// match of `size` replaced by `prefix` + side + `suffix`.
void author_thumbnails(Json::Builder& json, std::string_view url, const Regex::Pattern& size, std::string_view prefix,
                       std::string_view suffix);

}  // namespace Pavona::JSONify::APIv1
