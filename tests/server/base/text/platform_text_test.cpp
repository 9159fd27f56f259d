/*
 * Checks the helpers that pick values out of the platform's JSON: a text, a verified badge, and
 * the browse id or icon name of a metadata part. They differ in how they treat an unexpected
 * shape: the text and browse id lookups throw, while the badge check logs the problem and answers
 * false.
 */
#include "server/base/text/platform_text.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "tests/support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string_view>
#include <vector>

namespace {

using Pavona::Core::LogLevel;
using testing::ElementsAre;

TEST(ExtractText, PrefersSimpleTextThenJoinsRuns) {
  EXPECT_EQ(Pavona::extract_text(Json::parse(R"({"simpleText": "a", "runs": [{"text": "b"}]})")), "a");
  // An empty simpleText or an empty runs list is still a text; nothing is returned when neither
  // member is there.
  EXPECT_EQ(Pavona::extract_text(Json::parse(R"({"simpleText": ""})")), "");
  EXPECT_EQ(Pavona::extract_text(Json::parse(R"({"runs": [{"text": "a "}, {"text": "b"}]})")), "a b");
  EXPECT_EQ(Pavona::extract_text(Json::parse(R"({"runs": []})")), "");
  EXPECT_EQ(Pavona::extract_text(Json::parse(R"({"accessibility": {}})")), std::nullopt);
  EXPECT_EQ(Pavona::extract_text(nullptr), std::nullopt);
}

TEST(ExtractText, RefusesObjectsOfAnotherShape) {
  EXPECT_THROW(Pavona::extract_text(Json::parse(R"({"simpleText": null})")), Json::TypeError);
  EXPECT_THROW(Pavona::extract_text(Json::parse(R"({"runs": {}})")), Json::TypeError);
  // A run without a text member is an error here and is not skipped.
  EXPECT_THROW(Pavona::extract_text(Json::parse(R"({"runs": [{"bold": true}]})")), Json::MissingMember);
  EXPECT_THROW(Pavona::extract_text(Json::parse(R"(["text"])")), Json::TypeError);
}

boost::json::value badges(std::string_view json) { return Json::parse(json); }

// The live badge before the verified one is passed over, so the search goes beyond the first
// entry. The bare "BADGE_STYLE" shows that a common prefix is not enough, and a null pointer
// counts as no badges.
TEST(HasVerifiedBadge, FindsVerifiedAndVerifiedArtistStyles) {
  boost::json::value verified = badges(R"([
    {"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_LIVE_NOW"}},
    {"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_VERIFIED"}}])");
  boost::json::value artist = badges(R"([{"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_VERIFIED_ARTIST"}}])");
  boost::json::value other = badges(R"([{"metadataBadgeRenderer": {"style": "BADGE_STYLE"}}])");
  EXPECT_TRUE(Pavona::has_verified_badge(&verified));
  EXPECT_TRUE(Pavona::has_verified_badge(&artist));
  EXPECT_FALSE(Pavona::has_verified_badge(&other));
  EXPECT_FALSE(Pavona::has_verified_badge(nullptr));
}

TEST(HasVerifiedBadge, LogsAndGivesFalseForAListOfAnotherShape) {
  TestSupport::LogCapture log;
  boost::json::value list =
      badges(R"([{"other": 1}, {"metadataBadgeRenderer": {"style": "BADGE_STYLE_TYPE_VERIFIED"}}])");
  // The first entry fails before the verified badge behind it is reached, and the answer for the
  // whole list is then false.
  EXPECT_FALSE(Pavona::has_verified_badge(&list));
  using Line = TestSupport::LogCapture::Line;
  // Both the order and the exact wording count: the reason at Debug, then the data as compact JSON
  // at Trace.
  EXPECT_THAT(log.lines(),
              ElementsAre(Line{LogLevel::Debug,
                               "Unable to parse owner badges. Got exception: Missing hash key: "
                               "\"metadataBadgeRenderer\""},
                          Line{LogLevel::Trace, R"(Owner badges data: [{"other":1},{"metadataBadgeRenderer":{"style":)"
                                                R"("BADGE_STYLE_TYPE_VERIFIED"}}])"}));
}

TEST(HasVerifiedBadge, FormatsNoLineAtLevelsNotWanted) {
  // At Off no level is wanted, yet asked() still records the levels the code inquired about.
  TestSupport::LogCapture log(LogLevel::Off);
  boost::json::value not_a_list = badges(R"({"style": "BADGE_STYLE_TYPE_VERIFIED"})");
  EXPECT_FALSE(Pavona::has_verified_badge(&not_a_list));
  EXPECT_TRUE(log.lines().empty());
  // Both levels were asked for and no line followed, so the check comes before any logging.
  EXPECT_THAT(log.asked(), ElementsAre(LogLevel::Debug, LogLevel::Trace));
}

TEST(MetadataPartLookups, FollowTheFirstRuns) {
  boost::json::value part = Json::parse(R"({
    "content": "Channel",
    "commandRuns": [{"onTap": {"innertubeCommand": {"browseEndpoint": {"browseId": "UCx"}}}}],
    "attachmentRuns": [{"element": {"type": {"imageType": {"image": {"sources": [
      {"clientResource": {"imageName": "CHECK_CIRCLE_FILLED"}}]}}}}}]})");
  EXPECT_EQ(Pavona::first_command_run_browse_id(part), "UCx");
  EXPECT_EQ(Pavona::first_attachment_run_icon_name(part), "CHECK_CIRCLE_FILLED");

  boost::json::value bare = Json::parse(R"({"content": "Channel", "commandRuns": []})");
  // An empty commandRuns and an absent attachmentRuns both give nothing instead of an error.
  EXPECT_EQ(Pavona::first_command_run_browse_id(bare), std::nullopt);
  EXPECT_EQ(Pavona::first_attachment_run_icon_name(bare), std::nullopt);

  // An object with the key "0" does not stand in for a list with a first element.
  boost::json::value wrong = Json::parse(R"({"commandRuns": {"0": {}}})");
  EXPECT_THROW(Pavona::first_command_run_browse_id(wrong), Json::TypeError);
}

}  // namespace
