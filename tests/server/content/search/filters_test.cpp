/*
 * Checks the forms that search Filters are read from or written to: single words, legacy query
 * text, the platform's params token and URL parameters. The tests share no state. decoded opens a
 * token into JSON so that field numbers, values and order can be compared, while token_of builds
 * tokens from hand-written fields, including values that no member has. with_type and
 * with_features build filters with everything else left at its default.
 */
#include "server/content/search/filters.hpp"

#include "lib/json/writer.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/token.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

namespace {

using Pavona::Search::Filters;
using Date = Filters::Date;
using Type = Filters::Type;
using Duration = Filters::Duration;
using Sort = Filters::Sort;
using Features = Filters::Features;

// A decoded token as JSON, to compare fields and their order.
std::string decoded(const std::string& params) {
  return Json::write(Quillon::Any::cast_json(Quillon::decode_token(params)));
}

TEST(SearchFilters, EnumerationTextsIgnoreCaseHyphensAndUnderscores) {
  EXPECT_EQ(Filters::parse<Date>("HOUR"), Date::Hour);
  EXPECT_EQ(Filters::parse<Date>("Hour"), Date::Hour);
  EXPECT_EQ(Filters::parse<Date>("h-our"), Date::Hour);
  EXPECT_EQ(Filters::parse<Type>("play_list"), Type::Playlist);
  EXPECT_EQ(Filters::parse<Duration>("medium"), Duration::Medium);
  EXPECT_EQ(Filters::parse<Sort>("VIEWS"), Sort::Views);
  // Unknown words give nullopt, not a default member. Dropping the underscore does not make
  // upload_date a sort name, and the plural movies is not taken for Type::Movie.
  EXPECT_EQ(Filters::parse<Sort>("rating"), std::nullopt);
  EXPECT_EQ(Filters::parse<Sort>("upload_date"), std::nullopt);
  EXPECT_EQ(Filters::parse<Type>("movies"), std::nullopt);
}

TEST(SearchFilters, FeatureWordsAreReadWithoutRegardToCase) {
  // An unknown word is skipped without losing the others, and cc and creative_commons lead to the
  // same feature.
  EXPECT_EQ(Filters::parse_features({"HD", "cc", "unknown", "360"}),
            Features::HD | Features::CCommons | Features::ThreeSixty);
  EXPECT_EQ(Filters::parse_features({"livestream", "creative_commons"}), Features::Live | Features::CCommons);
  EXPECT_EQ(Filters::parse_features({}), Features::None);
}

// One row of the table below: the text to read, then the four parts expected from it.
struct LegacyCase {
  std::string text;
  Filters filters;
  std::string channel;
  std::string query;
  bool subscriptions;
};

class LegacyFilters : public testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyFilters, ReadsKeyColonValueWords) {
  const LegacyCase& c = GetParam();
  const Filters::Legacy got = Filters::from_legacy_filters(c.text);
  EXPECT_EQ(got.filters, c.filters);
  EXPECT_EQ(got.channel, c.channel);
  EXPECT_EQ(got.query, c.query);
  EXPECT_EQ(got.subscriptions, c.subscriptions);
}

Filters with_type(Type type, Sort sort = Sort::Relevance) {
  Filters f;
  f.type = type;
  f.sort = sort;
  return f;
}

Filters with_features(Features features) {
  Filters f;
  f.features = features;
  return f;
}

// A known key leaves the query even when its value is no use: type:movies keeps the default type,
// and channel: or channel:a:b sets no channel. An unknown key such as a:b stays in the query as
// typed. content_type sets the type too, and the later word wins. For subscriptions, on counts as
// true but TRUE does not. Blanks inside the remaining query are kept.
INSTANTIATE_TEST_SUITE_P(
    Words, LegacyFilters,
    testing::Values(LegacyCase{"cats type:video sort:views", with_type(Type::Video, Sort::Views), "", "cats", false},
                    LegacyCase{"cats channel:", {}, "", "cats", false},
                    LegacyCase{"cats channel:a:b", {}, "", "cats", false},
                    LegacyCase{"news user:UCabc", {}, "UCabc", "news", false},
                    LegacyCase{"subscriptions:TRUE", {}, "", "", false},
                    LegacyCase{"x subscriptions:on", {}, "", "x", true}, LegacyCase{"type:movies", {}, "", "", false},
                    LegacyCase{"a:b", {}, "", "a:b", false},
                    LegacyCase{"type:video content_type:channel", with_type(Type::Channel), "", "", false},
                    LegacyCase{"features:hd,cc x", with_features(Features::HD | Features::CCommons), "", "x", false},
                    LegacyCase{"two  blanks", {}, "", "two  blanks", false}));

TEST(SearchFilters, DefaultFiltersOnPageOneSendOnlyField30) {
  // Keys read as field number, position within the message, and type. Field 9 holds the number of
  // results to skip, 20 for page 2 and 40 for page 3, and is left out on page 1.
  EXPECT_EQ(decoded(Filters{}.to_platform_params(1)), R"({"30:0:varint":1})");
  // Comparing the text itself also pins the encoding, which the decoded form does not show.
  EXPECT_EQ(Filters{}.to_platform_params(1), "8AEB");
  EXPECT_EQ(decoded(Filters{}.to_platform_params(2)), R"({"9:0:varint":20,"30:1:varint":1})");
}

TEST(SearchFilters, FiltersAndPageGoInTheirFieldsInOrder) {
  Filters filters = with_type(Type::Video);
  filters.features = Features::HD;
  EXPECT_EQ(decoded(filters.to_platform_params(3)),
            R"({"2:0:embedded":{"2:0:varint":1,"4:1:varint":1},"9:1:varint":40,"30:2:varint":1})");

  Filters all;
  all.date = Date::Week;
  all.duration = Duration::Long;
  all.sort = Sort::Views;
  // The features are combined out of order on purpose of the check: their fields still come out by
  // rising number. In the outer message the embedded filters come before the sort, although field
  // 2 is the higher number.
  all.features = Features::Purchased | Features::VR180 | Features::Live | Features::FourK;
  EXPECT_EQ(decoded(all.to_platform_params(1)),
            R"({"2:0:embedded":{"1:0:varint":3,"3:1:varint":2,"8:2:varint":1,"9:3:varint":1,)"
            R"("14:4:varint":1,"26:5:varint":1},"1:1:varint":3,"30:2:varint":1})");
}

TEST(SearchFilters, PlatformParamsRoundTrip) {
  std::vector<Filters> cases(4);
  cases[1].date = Date::Week;
  cases[1].type = Type::Video;
  cases[1].features = Features::HD | Features::Live;
  cases[1].sort = Sort::Views;
  cases[2].type = Type::Show;
  cases[2].duration = Duration::Medium;
  cases[3].features = Features::Location | Features::HDR | Features::ThreeD | Features::Subtitles | Features::CCommons |
                      Features::ThreeSixty;
  for (const Filters& filters : cases) {
    // The page is not part of Filters, so tokens for different pages must read back as equal
    // filters.
    for (std::int32_t page : {1, 2, 7}) {
      const std::string params = filters.to_platform_params(page);
      EXPECT_EQ(Filters::from_platform_params(params), filters) << params;
    }
  }
  // The platform's own form of "videos only" reads back the same.
  EXPECT_EQ(Filters::from_platform_params("EgIQAfABAQ%3D%3D"), with_type(Type::Video));
  EXPECT_EQ(with_type(Type::Video).to_platform_params(1), "EgIQAfABAQ%3D%3D");
}

// The keys here are field number and type only; the position seen in decoded output is not given.
std::string token_of(const boost::json::object& tagged) { return Quillon::encode_token(tagged); }

TEST(SearchFilters, ValuesOutsideTheMembersReadAsTheZeroMember) {
  boost::json::object outer;
  // No Sort member has the value 2, so the default is read instead of an error being raised.
  outer["1:varint"] = 2;
  EXPECT_EQ(Filters::from_platform_params(token_of(outer)).sort, Sort::Relevance);

  boost::json::object inner;
  inner["1:varint"] = 9;
  inner["2:varint"] = 6;
  inner["3:varint"] = 4;
  // Field 4 is written as 1 when set; a 2 here must leave the filters at their defaults.
  inner["4:varint"] = 2;
  boost::json::object with_inner;
  with_inner["2:embedded"] = inner;
  EXPECT_EQ(Filters::from_platform_params(token_of(with_inner)), Filters{});
}

TEST(SearchFilters, BadParamsRaise) {
  EXPECT_THROW(Filters::from_platform_params("!!!"), Quillon::Base64Error);
  boost::json::object huge;
  // Too large for 32 bits, so it raises, unlike a small value that merely has no member. The shift
  // needs the 64-bit type, since shifting an int by 40 is undefined.
  huge["1:varint"] = std::int64_t{1} << 40;
  EXPECT_THROW(Filters::from_platform_params(token_of(huge)), Quillon::OverflowError);
  boost::json::object text_inner;
  // Field 2 normally holds the embedded filters; this text cannot be read as a message.
  text_inner["2:string"] = "not a message!";
  EXPECT_THROW(Filters::from_platform_params(token_of(text_inner)), Quillon::TypeError);
}

TEST(SearchFilters, UrlParamsInTheirOrderOnlyWhenSet) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Filters{}.to_url_params(), Params{});
  // Combined flags carry no order, so the writer sets it: hd comes before 3d although ThreeD is
  // named first here.
  EXPECT_EQ(with_features(Features::ThreeD | Features::HD).to_url_params(), (Params{{"features", "hd,3d"}}));
  Filters all;
  all.date = Date::Today;
  all.type = Type::Movie;
  all.duration = Duration::Short;
  all.sort = Sort::Views;
  all.features = Features::CCommons | Features::Live;
  EXPECT_EQ(all.to_url_params(), (Params{{"date", "today"},
                                         {"type", "movie"},
                                         {"sort", "views"},
                                         {"duration", "short"},
                                         {"features", "live,commons"}}));
  Filters odd;
  // The cast makes a value without a name, which is written as its number instead of being
  // dropped.
  odd.sort = static_cast<Sort>(2);
  EXPECT_EQ(odd.to_url_params(), (Params{{"sort", "2"}}));
}

}  // namespace
