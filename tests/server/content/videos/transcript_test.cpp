#include "server/content/videos/transcript.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/text_errors.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using Pavona::Videos::Transcript;
using namespace std::chrono;

TEST(TranscriptParam, NamesTheTrackAndStaysUrlSafe) {
  for (const bool asr : {true, false}) {
    const std::string param = Transcript::generate_param("dQw4w9WgXcQ", "pt-BR", asr);
    // These characters have meanings of their own in base64 and in URLs, so none of them may be
    // left bare in the parameter.
    EXPECT_EQ(param.find_first_of("=/+"), std::string::npos) << param;
    const boost::json::value fields = Quillon::Any::cast_json(Quillon::decode_token(param));
    const std::string decoded = boost::json::serialize(fields);
    EXPECT_NE(decoded.find("dQw4w9WgXcQ"), std::string::npos) << decoded;
    // The equality covers both directions: the mark has to be there for a generated track and must
    // be missing for any other.
    EXPECT_NE(decoded.find("engagement-panel-searchable-transcript-search-panel"), std::string::npos);
    // The inner message: "asr" or an empty first field, then the language.
    EXPECT_EQ(decoded.find(R"("asr")") != std::string::npos, asr) << decoded;
    EXPECT_NE(decoded.find(R"("pt-BR")"), std::string::npos) << decoded;
  }
}

// Wraps a segment list in the nesting that from_raw walks through. Both arguments are spliced in
// as raw JSON, and an empty footer leaves the key out, which is a different case from an empty
// object.
std::string answer(std::string_view segment_list, std::string_view footer = "") {
  std::string panel = R"({"body":{"transcriptSegmentListRenderer":)" + std::string(segment_list) + "}";
  if (!footer.empty()) panel += R"(,"footer":)" + std::string(footer);
  panel += "}";
  return R"({"actions":[{"updateEngagementPanelAction":{"content":{"transcriptRenderer":{"content":{"transcriptSearchPanelRenderer":)" +
         panel + "}}}}}]}";
}

// The times are written as JSON strings, not numbers, so the reader has to parse them from text.
// The snippet is raw JSON.
std::string segment(const char* kind, const char* start, const char* end, const char* snippet) {
  return std::string(R"({")") + kind + R"(":{"startMs":")" + start + R"(","endMs":")" + end + R"(","snippet":)" +
         snippet + "}}";
}

// Without a footer the label falls back to the language code. The section header becomes a line
// marked as a heading, several runs are joined without a separator, a snippet with no text gives
// an empty line instead of being skipped, and the blank in \" 1500\" is accepted.
TEST(TranscriptAnswer, ReadsHeadingsAndLinesInOrder) {
  const std::string list =
      "{\"initialSegments\":[" + segment("transcriptSectionHeaderRenderer", "0", "1500", R"({"simpleText":"Intro"})") +
      "," + segment("transcriptSegmentRenderer", " 1500", "3250", R"({"runs":[{"text":"a "},{"text":"b"}]})") + "," +
      segment("transcriptSegmentRenderer", "3250", "4000", "{}") + "]}";
  const Transcript t = Transcript::from_raw(Json::parse_object(answer(list)), "en", true);
  EXPECT_EQ(t.label, "en");
  EXPECT_EQ(t.language_code, "en");
  EXPECT_TRUE(t.auto_generated);
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_EQ(t.lines[0], (Transcript::Line{true, 0ms, 1500ms, "Intro"}));
  EXPECT_EQ(t.lines[1], (Transcript::Line{false, 1500ms, 3250ms, "a b"}));
  EXPECT_EQ(t.lines[2], (Transcript::Line{false, 3250ms, 4000ms, ""}));
}

// The answer is read on the blocking pool: with the pool held the fetch waits for it while the
// loop goes on, and once the pool is let go it gives the lines as before.
class TranscriptFetch : public BackendTest::Fixture {};

TEST_F(TranscriptFetch, TheAnswerIsReadOnTheBlockingPool) {
  const std::string list = "{\"initialSegments\":[" +
                           segment("transcriptSegmentRenderer", "0", "1500", R"({"simpleText":"held"})") + "," +
                           segment("transcriptSegmentRenderer", "1500", "2000", R"({"simpleText":"read"})") + "]}";
  // The page is captured by value, so the handler owns its copy for as long as the server keeps
  // it.
  start_platform([page = answer(list)](const BackendTest::Recorded&) {
    return BackendTest::Reply{BackendTest::answer(page, "Content-Type: application/json\r\n")};
  });
  // The same fetch runs twice, first to open the connection and then with the pool held, so it is
  // kept as a function that makes a new task on each call.
  const std::function<Pavona::Core::Task<Transcript>()> fetch = [this] {
    return Pavona::Videos::fetch_transcript(platform_pool(), "dQw4w9WgXcQ", "en", false);
  };
  // A first fetch opens the connection, whose set-up also uses the pool.
  TestSupport::run([&]() -> Pavona::Core::Task<void> { co_await fetch(); });
  const auto [run, got] = TestSupport::run_held(fetch);
  // Without this check the next one could pass for a fetch that never got as far as the pool.
  EXPECT_TRUE(run.reached_pool);
  EXPECT_FALSE(run.ended_while_held) << "the answer was read while the blocking pool was held";
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.lines[0], (Transcript::Line{false, 0ms, 1500ms, "held"}));
  EXPECT_EQ(got.lines[1], (Transcript::Line{false, 1500ms, 2000ms, "read"}));
}

// With a footer present, the label is the title of the menu item marked as selected, here the
// second one. A menu without a selected item is an error and does not fall back to the language
// code.
TEST(TranscriptAnswer, TakesTheLabelOfTheSelectedLanguage) {
  const char* footer = R"({"transcriptFooterRenderer":{"languageMenu":{"sortFilterSubMenuRenderer":{"subMenuItems":[)"
                       R"({"title":"German","selected":false},{"title":"English","selected":true}]}}}})";
  EXPECT_EQ(Transcript::from_raw(Json::parse_object(answer(R"({"initialSegments":[]})", footer)), "en", false).label,
            "English");
  const char* none =
      R"({"transcriptFooterRenderer":{"languageMenu":{"sortFilterSubMenuRenderer":{"subMenuItems":[{"title":"German","selected":false}]}}}})";
  EXPECT_THROW(Transcript::from_raw(Json::parse_object(answer(R"({"initialSegments":[]})", none)), "en", false),
               std::out_of_range);
}

// Each failure keeps its own kind: a panel without segments means that no transcript was found, a
// document without the outer nesting lacks a member, and an object in place of the array has the
// wrong type. A start of 1.5 is not a whole number of milliseconds and is refused, not rounded.
TEST(TranscriptAnswer, RefusesWhatItCannotRead) {
  EXPECT_THROW(Transcript::from_raw(Json::parse_object(answer("{}")), "en", false), Pavona::NotFoundException);
  EXPECT_THROW(Transcript::from_raw(Json::parse_object("{}"), "en", false), Json::MissingMember);
  EXPECT_THROW(Transcript::from_raw(Json::parse_object(answer(R"({"initialSegments":{}})")), "en", false),
               Json::TypeError);
  const std::string fraction = "{\"initialSegments\":[" + segment("transcriptSegmentRenderer", "1.5", "2", "{}") + "]}";
  EXPECT_THROW(Transcript::from_raw(Json::parse_object(answer(fraction)), "en", false), Pavona::InvalidNumber);
}

}  // namespace
