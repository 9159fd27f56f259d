#pragma once
// The five choices that narrow and order a search, and the forms they travel in: the
// separate parameters of the server's own search links, the key:value words typed into the
// search text, and the platform's opaque search parameter ("sp" in a link, "params" in a
// platform request).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Search {

struct Filters {
  // The value of each member is the number that travels in the platform's parameter.
  enum class Date : std::int32_t { None = 0, Hour = 1, Today = 2, Week = 3, Month = 4, Year = 5 };
  enum class Type : std::int32_t { All = 0, Video = 1, Channel = 2, Playlist = 3, Movie = 4, Show = 5 };
  enum class Duration : std::int32_t { None = 0, Short = 1, Long = 2, Medium = 3 };
  enum class Sort : std::int32_t { Relevance = 0, Views = 3 };

  // A set of flags; the bit order is the order of the links' "features" words.
  enum class Features : std::int32_t {
    None = 0,
    Live = 1 << 0,
    FourK = 1 << 1,
    HD = 1 << 2,
    Subtitles = 1 << 3,
    CCommons = 1 << 4,
    ThreeSixty = 1 << 5,
    VR180 = 1 << 6,
    ThreeD = 1 << 7,
    HDR = 1 << 8,
    Location = 1 << 9,
    Purchased = 1 << 10,
  };

  // What the typed search text says once its key:value words are read out of it.
  struct Legacy;

  Date date = Date::None;
  Type type = Type::All;
  Duration duration = Duration::None;
  Features features = Features::None;
  Sort sort = Sort::Relevance;

  bool operator==(const Filters&) const = default;

  // All five at their zero member, no feature set.
  bool is_default() const;

  // The member whose name equals `text` once every "-" and "_" is removed and letters are
  // lower-cased ("HOUR", "h-our" give Hour); nothing for any other text. Defined for Date,
  // Type, Duration and Sort.
  template <class Enum>
  static std::optional<Enum> parse(std::string_view text);

  // The flags whose accepted words equal one of `words` after lower-casing; unknown words
  // are ignored. Accepted: "live"/"livestream", "4k", "hd", "subtitles",
  // "creative_commons"/"commons"/"cc", "360", "vr180", "3d", "hdr", "location", "purchased".
  static Features parse_features(const std::vector<std::string>& words);

  // Reads the words "user:", "channel:", "type:", "content_type:", "date:", "duration:",
  // "feature:", "features:", "sort:" and "subscriptions:" out of typed search text. A word
  // with a known key and exactly one colon is applied (a later one overrides an earlier);
  // a word with a known key and more colons is dropped; every other word stays in the query.
  // An unreadable value leaves that filter as it was. Never throws.
  static Legacy from_legacy_filters(std::string_view text);

  // The platform's search parameter for these filters and `page`, form-encoded.
  std::string to_platform_params(std::int32_t page) const;

  // The filters a platform search parameter holds (form-encoded or not). Values outside a
  // member give that enumeration's zero member. Throws Quillon::Base64Error for text that is
  // not Base64, Quillon::TypeError when the filter message is not a message, and
  // Quillon::OverflowError for a value beyond 32 bits.
  static Filters from_platform_params(std::string_view params);

  // The parameters of the server's own search links, in the order "date", "type", "sort",
  // "duration", "features", each only when not at its zero member.
  std::vector<std::pair<std::string, std::string>> to_url_params() const;
};

struct Filters::Legacy {
  Filters filters;
  std::string channel;  // "" when no "channel:" or "user:" word gave one
  std::string query;    // the remaining words joined by single blanks
  bool subscriptions = false;
};

template <>
std::optional<Filters::Date> Filters::parse<Filters::Date>(std::string_view text);
template <>
std::optional<Filters::Type> Filters::parse<Filters::Type>(std::string_view text);
template <>
std::optional<Filters::Duration> Filters::parse<Filters::Duration>(std::string_view text);
template <>
std::optional<Filters::Sort> Filters::parse<Filters::Sort>(std::string_view text);

// The member's name in lower case ("hour", "video"); the decimal number for a value that is
// no member.
std::string to_text(Filters::Date date);
std::string to_text(Filters::Type type);
std::string to_text(Filters::Duration duration);
std::string to_text(Filters::Sort sort);

constexpr Filters::Features operator|(Filters::Features a, Filters::Features b) {
  return static_cast<Filters::Features>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr Filters::Features& operator|=(Filters::Features& a, Filters::Features b) { return a = a | b; }
constexpr bool has_feature(Filters::Features set, Filters::Features flag) {
  return (static_cast<std::int32_t>(set) & static_cast<std::int32_t>(flag)) != 0;
}

// One flag with its spellings and its field in the platform's parameter.
struct FeatureInfo {
  Filters::Features flag;
  std::vector<std::string_view> words;  // accepted when parsing, lower case
  std::string_view url_word;
  std::int32_t platform_field;
};

// The eleven flags in bit order.
const std::vector<FeatureInfo>& feature_table();

}  // namespace Pavona::Search
