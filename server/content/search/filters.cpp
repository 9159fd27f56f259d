/*
 * Translates search filters between their enumeration members and the words used in links and
 * typed text. Name tables serve both directions: parsing finds a row by name and writing finds it
 * by value, so an edit to one row changes both. Features are a bit set and go through
 * feature_table() instead, which ties each flag to its accepted words, its link word and its
 * platform field number. to_url_params() draws on both kinds of table and leaves out whatever
 * stands at its zero member.
 */
#include "server/content/search/filters.hpp"

#include <array>
#include <cctype>

namespace Pavona::Search {

namespace {

// One row of a lookup table. The name is only a view, so it must point at text that outlives the
// table, as the string literals below do.
template <class Enum>
struct Member {
  std::string_view name;
  Enum value;
};

constexpr std::array<Member<Filters::Date>, 6> kDates = {{{"None", Filters::Date::None},
                                                          {"Hour", Filters::Date::Hour},
                                                          {"Today", Filters::Date::Today},
                                                          {"Week", Filters::Date::Week},
                                                          {"Month", Filters::Date::Month},
                                                          {"Year", Filters::Date::Year}}};
constexpr std::array<Member<Filters::Type>, 6> kTypes = {{{"All", Filters::Type::All},
                                                          {"Video", Filters::Type::Video},
                                                          {"Channel", Filters::Type::Channel},
                                                          {"Playlist", Filters::Type::Playlist},
                                                          {"Movie", Filters::Type::Movie},
                                                          {"Show", Filters::Type::Show}}};
constexpr std::array<Member<Filters::Duration>, 4> kDurations = {{{"None", Filters::Duration::None},
                                                                  {"Short", Filters::Duration::Short},
                                                                  {"Long", Filters::Duration::Long},
                                                                  {"Medium", Filters::Duration::Medium}}};
// Views has the number 3 but sits at index 1, so a member's number cannot serve as an index here;
// the lookups compare names or values row by row instead.
constexpr std::array<Member<Filters::Sort>, 2> kSorts = {
    {{"Relevance", Filters::Sort::Relevance}, {"Views", Filters::Sort::Views}}};

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // std::tolower is undefined for negative values other than EOF, and a plain char may be negative
  // for bytes above 127, hence the cast to unsigned char first.
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Both template arguments are deduced from the table passed in, so tables of different lengths
// share this one search.
template <class Enum, std::size_t N>
std::optional<Enum> find_member(const std::array<Member<Enum>, N>& members, std::string_view text) {
  std::string wanted;
  for (char c : text) {
    // Only the given text loses its "-" and "_"; the table names are merely lower-cased when
    // compared. A member name containing either sign could therefore never be matched.
    if (c != '-' && c != '_') wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const Member<Enum>& member : members) {
    if (lower(member.name) == wanted) return member.value;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
std::string name_of(const std::array<Member<Enum>, N>& members, Enum value) {
  for (const Member<Enum>& member : members) {
    if (member.value == value) return lower(member.name);
  }
  // A number cast into the enumeration without being a member still gets a text: a Sort holding 1
  // gives "1".
  return std::to_string(static_cast<std::int32_t>(value));
}

}  // namespace

const std::vector<FeatureInfo>& feature_table() {
  using F = Filters::Features;
  // Built once, on the first call, and kept until the program ends, so references and pointers to
  // its rows stay valid. Each link word must also be among the accepted words of its row, or links
  // made by to_url_params() would not be read back by parse_features().
  static const std::vector<FeatureInfo> table = {
      {F::Live, {"live", "livestream"}, "live", 8},
      {F::FourK, {"4k"}, "4k", 14},
      {F::HD, {"hd"}, "hd", 4},
      {F::Subtitles, {"subtitles"}, "subtitles", 5},
      {F::CCommons, {"creative_commons", "commons", "cc"}, "commons", 6},
      {F::ThreeSixty, {"360"}, "360", 15},
      {F::VR180, {"vr180"}, "vr180", 26},
      {F::ThreeD, {"3d"}, "3d", 7},
      {F::HDR, {"hdr"}, "hdr", 25},
      {F::Location, {"location"}, "location", 23},
      {F::Purchased, {"purchased"}, "purchased", 9},
  };
  return table;
}

bool Filters::is_default() const { return *this == Filters{}; }

// The general template has no body, so an enumeration can be parsed only if it has a
// specialization like these, each bound to its own table.
template <>
std::optional<Filters::Date> Filters::parse<Filters::Date>(std::string_view text) {
  return find_member(kDates, text);
}
template <>
std::optional<Filters::Type> Filters::parse<Filters::Type>(std::string_view text) {
  return find_member(kTypes, text);
}
template <>
std::optional<Filters::Duration> Filters::parse<Filters::Duration>(std::string_view text) {
  return find_member(kDurations, text);
}
template <>
std::optional<Filters::Sort> Filters::parse<Filters::Sort>(std::string_view text) {
  return find_member(kSorts, text);
}

Filters::Features Filters::parse_features(const std::vector<std::string>& words) {
  Features set = Features::None;
  for (const std::string& word : words) {
    const std::string wanted = lower(word);
    for (const FeatureInfo& info : feature_table()) {
      for (std::string_view accepted : info.words) {
        // Flags are joined by OR, so repeated words and synonyms such as "cc" and "commons" do no
        // harm. Unlike find_member(), "-" and "_" count here: "creative_commons" matches,
        // "creative-commons" does not.
        if (accepted == wanted) set |= info.flag;
      }
    }
  }
  return set;
}

std::string to_text(Filters::Date date) { return name_of(kDates, date); }
std::string to_text(Filters::Type type) { return name_of(kTypes, type); }
std::string to_text(Filters::Duration duration) { return name_of(kDurations, duration); }
std::string to_text(Filters::Sort sort) { return name_of(kSorts, sort); }

std::vector<std::pair<std::string, std::string>> Filters::to_url_params() const {
  std::vector<std::pair<std::string, std::string>> params;
  if (date != Date::None) params.emplace_back("date", to_text(date));
  if (type != Type::All) params.emplace_back("type", to_text(type));
  if (sort != Sort::Relevance) params.emplace_back("sort", to_text(sort));
  if (duration != Duration::None) params.emplace_back("duration", to_text(duration));
  if (features != Features::None) {
    std::string words;
    for (const FeatureInfo& info : feature_table()) {
      if (!has_feature(features, info.flag)) continue;
      // The comma goes in only before a second or later word, so Live with HD gives "live,hd"
      // without a stray comma at either end.
      if (!words.empty()) words += ',';
      words += info.url_word;
    }
    params.emplace_back("features", words);
  }
  return params;
}

}  // namespace Pavona::Search
