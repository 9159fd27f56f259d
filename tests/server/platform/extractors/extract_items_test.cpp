/*
 * Feeds hand-written platform answers to extract_items and checks the entries, the continuation
 * token and the log texts that come out. Small helpers join JSON text into the nested shapes the
 * platform uses, extract() parses and runs it, and ids() reduces the result to video ids in order.
 * The cases go through the places where entries may sit, namely the selected tab, search results
 * and continuations, and then through fallbacks, unknown answers, malformed answers and the
 * callback form.
 */
#include "server/platform/extractors/extract_items.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/platform/extractors/item_extractors.hpp"
#include "tests/server/base/text/text_test_support.hpp"
#include "tests/support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// The same shape as token("NEXT"), for tests that need just one token.
const std::string kToken = R"({"continuationItemRenderer": {"continuationEndpoint":
                                {"continuationCommand": {"token": "NEXT"}}}})";

// A renderer with nothing but its id is enough to be read as a SearchVideo, so the tests need no
// titles or lengths.
std::string video(std::string_view id) { return R"({"videoRenderer": {"videoId": ")" + std::string(id) + R"("}})"; }

// Entries of other kinds are skipped without a sign. A test that cares about placeholders has to
// look at items itself.
std::vector<std::string> ids(const Pavona::ExtractedItems& extracted) {
  std::vector<std::string> out;
  for (const Pavona::ListingItem& item : extracted.items) {
    if (const auto* v = std::get_if<Pavona::SearchVideo>(&item)) out.push_back(v->id);
  }
  return out;
}

// Gives no channel fallback and catches nothing, so errors from parsing and extraction reach the
// EXPECT_THROW of the caller.
Pavona::ExtractedItems extract(const std::string& answer) { return Pavona::extract_items(Json::parse_object(answer)); }

std::string token(std::string_view value) {
  return R"({"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand":
            {"token": ")" +
         std::string(value) + R"("}}}})";
}

// The tab member of a browse answer whose second tab is selected and holds `content`.
std::string tabs_member(std::string_view content) {
  // Has no outer braces, so a test can put another member beside it; tabs() adds them. The first
  // tab has no "selected" member at all, so every use also checks that such a tab is passed over
  // and not taken as an error.
  return R"("twoColumnBrowseResultsRenderer": {"tabs": [
    {"tabRenderer": {"title": "Home"}},
    {"tabRenderer": {"selected": true, "content": )" +
         std::string(content) + "}}]}";
}

std::string tabs(std::string_view content) { return "{" + tabs_member(content) + "}"; }

class ExtractItems : public testing::Test {
 protected:
  // No test reads it. As a fixture member it is built before each test body and destroyed after
  // it.
  TestSupport::FixedClock clock_;
};

TEST_F(ExtractItems, OpensTheSectionsOfTheSelectedTab) {
  // One item section mixes a grid, a shelf and a bare video, and the four ids must come out in the
  // order of the text. The shelf's "items" stand beside "shelfRenderer" in the entry, not inside
  // its content. The token stands beside the item section, one level above the videos.
  Pavona::ExtractedItems extracted = extract(R"({"contents": )" +
                                             tabs(R"({"sectionListRenderer": {"contents": [
      {"itemSectionRenderer": {"contents": [
        {"gridRenderer": {"items": [)" + video("aaaaaaaaaaa") +
                                                  "," + video("bbbbbbbbbbb") + R"(]}},
        {"shelfRenderer": {"content": {"horizontalListRenderer": {}}}, "items": [)" +
                                                  video("ccccccccccc") + R"(]},
        )" + video("ddddddddddd") + R"(]}},
      )" + kToken + "]}}") + "}");
  EXPECT_THAT(ids(extracted), ElementsAre("aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc", "ddddddddddd"));
  EXPECT_EQ(extracted.continuation, "NEXT");
}

TEST_F(ExtractItems, ReadsARichGridAndAnEmptyTab) {
  Pavona::ExtractedItems grid = extract(R"({"contents": )" +
                                        tabs(R"({"richGridRenderer": {"contents": [{"richItemRenderer": {"content": )" +
                                             video("aaaaaaaaaaa") + "}}," + kToken + "]}}") +
                                        "}");
  EXPECT_THAT(ids(grid), ElementsAre("aaaaaaaaaaa"));
  EXPECT_EQ(grid.continuation, "NEXT");

  // Created after the first extraction, so it holds only the texts of the second one.
  TestSupport::LogCapture log;
  Pavona::ExtractedItems empty = extract(R"({"contents": )" + tabs("{}") + "}");
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.continuation, std::nullopt);
  // Content that is an empty object still counts as a tab that was unpacked: the result is empty,
  // but the extractor did apply.
  EXPECT_THAT(log.texts(),
              testing::Contains(R"(extract_items: Successfully unpacked container with "Extractors::YouTubeTabs")"));
}

// A search page holds its next page's token beside the item sections; other sections there
// are no entries.
TEST_F(ExtractItems, TakesTheItemSectionsOfSearchResultsAndTheTokenBesideThem) {
  Pavona::ExtractedItems extracted = extract(R"({"contents": {"twoColumnSearchResultsRenderer": {
    "primaryContents": {"sectionListRenderer": {"contents": [
      {"itemSectionRenderer": {"contents": [)" +
                                             video("aaaaaaaaaaa") + R"(]}},
      {"shelfRenderer": {"content": {"items": [)" +
                                             video("sssssssssss") + R"(]}}},
      )" + kToken + R"(,
      {"itemSectionRenderer": {"contents": [)" +
                                             video("bbbbbbbbbbb") + "]}}]}}}}}");
  // The video inside the shelf must be missing. The token between the two item sections does not
  // end the reading, as the second section's video is still there.
  EXPECT_THAT(ids(extracted), ElementsAre("aaaaaaaaaaa", "bbbbbbbbbbb"));
  EXPECT_EQ(extracted.continuation, "NEXT");
}

// A search continuation answers under "onResponseReceivedCommands", its results in item
// sections of several entries each.
TEST_F(ExtractItems, ReadsSearchContinuations) {
  Pavona::ExtractedItems extracted = extract(
      R"({"onResponseReceivedCommands": [{"appendContinuationItemsAction": {"continuationItems": [
        {"itemSectionRenderer": {"contents": [)" +
      video("aaaaaaaaaaa") + "," + video("bbbbbbbbbbb") + R"(]}},
        {"itemSectionRenderer": {"contents": [)" +
      video("ccccccccccc") + "]}}," + token("AGAIN") + "]}}]}");
  // The sections are flattened into one list, and the token after them belongs to the whole
  // answer.
  EXPECT_THAT(ids(extracted), ElementsAre("aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"));
  EXPECT_EQ(extracted.continuation, "AGAIN");
}

TEST_F(ExtractItems, ChoosesTheContainer) {
  std::string first = R"({"appendContinuationItemsAction": {"continuationItems": [)" + video("fffffffffff") + "]}}";
  std::string second = R"({"reloadContinuationItemsCommand": {"continuationItems": [)" + video("sssssssssss") + "]}}";
  // With both commands present only the reload's entries come out and the appended ones are
  // dropped; the append command alone gives its own.
  EXPECT_THAT(ids(extract(R"({"onResponseReceivedActions": [)" + first + "," + second + "]}")),
              ElementsAre("sssssssssss"));
  EXPECT_THAT(ids(extract(R"({"onResponseReceivedActions": [)" + first + "]}")), ElementsAre("fffffffffff"));
  // An empty list of actions is no error: the entries are then taken from "continuationContents".
  EXPECT_THAT(ids(extract(R"({"onResponseReceivedActions": [], "continuationContents": {
                "gridContinuation": {"items": [)" +
                          video("aaaaaaaaaaa") + "]}}}")),
              ElementsAre("aaaaaaaaaaa"));
  // The continuation may also be wrapped in a "response" member.
  EXPECT_THAT(ids(extract(R"({"response": {"continuationContents": {"richGridContinuation": {"contents": [)" +
                          video("rrrrrrrrrrr") + "]}}}}")),
              ElementsAre("rrrrrrrrrrr"));
}

// A playlist's continuation arrives inside the playlist's page, whose selected tab is empty;
// without the actions the empty tab is still a broken answer.
TEST_F(ExtractItems, ReadsTheActionsBesideAnEmptySelectedTab) {
  // This tab has no "content" member at all, unlike tabs("{}"), whose content is there but empty
  // and is accepted.
  const std::string empty_tab =
      R"("twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true, "trackingParams": "x"}}]})";
  Pavona::ExtractedItems extracted =
      extract(R"({"contents": {)" + empty_tab + R"(}, "onResponseReceivedActions": [{"appendContinuationItemsAction":
         {"continuationItems": [)" +
              video("ccccccccccc") + "," + token("MORE") + "]}}]}");
  EXPECT_THAT(ids(extracted), ElementsAre("ccccccccccc"));
  EXPECT_EQ(extracted.continuation, "MORE");
  // The same tab with nothing beside it has to raise, so a broken page is not taken for an empty
  // list.
  EXPECT_THROW(extract(R"({"contents": {)" + empty_tab + "}}"), Json::MissingMember);
}

TEST_F(ExtractItems, RunsEveryExtractorAndKeepsTheLastToken) {
  Pavona::ExtractedItems extracted = extract(
      R"({"contents": {)" +
      tabs_member(R"({"richGridRenderer": {"contents": [)" + video("aaaaaaaaaaa") + "," + token("FIRST") + "]}}") +
      R"(, "continuationContents": {"continuationItems": [)" + video("bbbbbbbbbbb") + "," + token("LAST") + "]}}}");
  // Both extractors find something here. The entries are joined, the tab's first, but the result
  // has room for one token, so LAST from the later extractor replaces FIRST.
  EXPECT_THAT(ids(extracted), ElementsAre("aaaaaaaaaaa", "bbbbbbbbbbb"));
  EXPECT_EQ(extracted.continuation, "LAST");
}

TEST_F(ExtractItems, FillsTheChannelFallbackAndKeepsPlaceholders) {
  Pavona::ExtractedItems extracted = Pavona::extract_items(
      Json::parse_object(R"({"continuationContents": {"continuationItems": [)" + video("aaaaaaaaaaa") +
                         R"(, {"videoRenderer": {}}, {"unknownRenderer": {}}]}})"),
      "Channel", "UCchannel");
  // Three entries go in and two come out: the empty videoRenderer leaves a placeholder, while the
  // unknown renderer is dropped. The check is an ASSERT because the next lines index the list.
  ASSERT_EQ(extracted.items.size(), 2u);
  // The video names no author or channel id of its own, so both come from the arguments.
  EXPECT_EQ(std::get<Pavona::SearchVideo>(extracted.items[0]).author, "Channel");
  EXPECT_EQ(std::get<Pavona::SearchVideo>(extracted.items[0]).ucid, "UCchannel");
  EXPECT_TRUE(std::holds_alternative<Pavona::ProblematicTimelineItem>(extracted.items[1]));
}

TEST_F(ExtractItems, GivesNothingForAnAnswerOfNoKnownKind) {
  TestSupport::LogCapture log;
  Pavona::ExtractedItems extracted = extract(R"({"responseContext": {}})");
  EXPECT_TRUE(extracted.items.empty());
  EXPECT_EQ(extracted.continuation, std::nullopt);
  // The match is exact, in order and in number: three extractors with two texts each make six.
  // Adding, removing or reordering an extractor changes this list.
  EXPECT_THAT(
      log.texts(),
      ElementsAre(
          R"(extract_items: Attempting to extract item container using "Extractors::YouTubeTabs" (cycling...))",
          R"(extract_items: Extractor "Extractors::YouTubeTabs" does not apply. Cycling to the next one...)",
          R"(extract_items: Attempting to extract item container using "Extractors::SearchResults" (cycling...))",
          R"(extract_items: Extractor "Extractors::SearchResults" does not apply. Cycling to the next one...)",
          R"(extract_items: Attempting to extract item container using "Extractors::ContinuationContent" (cycling...))",
          R"(extract_items: Extractor "Extractors::ContinuationContent" does not apply. Cycling to the next one...)"));
}

TEST_F(ExtractItems, RaisesStructuralFailures) {
  // A member of the wrong type is a TypeError and one that is absent a MissingMember; the cases
  // here keep the two apart.
  EXPECT_THROW(extract(R"({"contents": []})"), Json::TypeError);
  EXPECT_THROW(extract(R"({"onResponseReceivedActions": [[]]})"), Json::TypeError);
  EXPECT_THROW(extract(R"({"continuationContents": {"continuationItems": [[]]}})"), Json::TypeError);
  EXPECT_THROW(extract(R"({"continuationContents": {"continuationItems": [
                 {"continuationItemRenderer": {"continuationEndpoint": {"continuationCommand": {"token": 1}}}}]}})"),
               Json::TypeError);
  // The renderer stands at the top level, without "contents" around it, and is still recognised:
  // otherwise the answer would be of no known kind and nothing would be thrown.
  EXPECT_THROW(extract(R"({"twoColumnSearchResultsRenderer": {"primaryContents": {}}})"), Json::MissingMember);
  try {
    extract(R"({"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": false}}]}})");
    // Without this line the test would pass when extract() returns normally, since the catch block
    // would not run.
    ADD_FAILURE() << "no error";
  } catch (const Json::MissingMember& e) {
    // No tab is selected, so the first selected one does not exist and the error names index 0.
    // EXPECT_THROW checks only the type, hence the try block.
    EXPECT_EQ(std::string(e.what()), "Index out of bounds: 0");
  }
  // The string "yes" is neither true nor false here, but an error.
  EXPECT_THROW(extract(R"({"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": "yes"}}]}})"),
               Json::TypeError);
  EXPECT_THROW(extract(R"({"twoColumnBrowseResultsRenderer": {"tabs": [{"tabRenderer": {"selected": true}}]}})"),
               Json::MissingMember);
}

TEST_F(ExtractItems, HandsRawEntriesToACallback) {
  std::vector<std::string> keys;
  // The callback gets the entries before any parsing. Neither {"a": 1} nor {"b": 2} has a known
  // renderer, yet both arrive, in the order of the answer.
  Pavona::extract_items(Json::parse_object(R"({"continuationContents": {"continuationItems": [{"a": 1}, {"b": 2}]}})"),
                        [&](const boost::json::value& entry) { keys.emplace_back(entry.as_object().begin()->key()); });
  EXPECT_THAT(keys, ElementsAre("a", "b"));
}

}  // namespace
