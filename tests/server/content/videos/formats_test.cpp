/*
 * Checks the static table of stream formats keyed by itag, the lookup that takes an itag as a JSON
 * value, and the small JSON text built for a download option. Table order is part of what is
 * tested, so moving an entry can fail a test even if its content stays the same.
 */
#include "server/content/videos/formats.hpp"

#include "lib/json/parse.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>

namespace {

namespace Formats = Pavona::Videos::Formats;

TEST(ItagFormats, HoldsTheKnownItagsInTheirFixedOrder) {
  const boost::json::object& table = Formats::FORMATS();
  // Stops the test on a wrong size, since the iterator arithmetic below relies on the entries
  // being there.
  ASSERT_EQ(table.size(), 89u);
  EXPECT_EQ(table.begin()->key(), "5");
  EXPECT_EQ((table.begin() + 24)->key(), "91");  // the table's own order, not numeric order
  EXPECT_EQ((table.end() - 1)->key(), "397");
}

struct EntryCase {
  std::string itag;  // the "itag" value as JSON
  std::string want;  // the entry as JSON, "null" for none
};

class ItagLookup : public testing::TestWithParam<EntryCase> {};

// The JSON value is printed and the text is used as the key, so 251 and "251" find the same entry,
// while 18.0 does not print as "18" and finds none.
TEST_P(ItagLookup, FindsTheEntryByThePrintedValue) {
  const boost::json::object* entry = Formats::itag_to_metadata(Json::parse(GetParam().itag));
  if (GetParam().want == "null") {
    EXPECT_EQ(entry, nullptr);
  } else {
    ASSERT_NE(entry, nullptr);
    // Boost.JSON compares objects without regard to member order, so only keys and values matter
    // here.
    EXPECT_EQ(boost::json::value(*entry), Json::parse(GetParam().want));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Itags, ItagLookup,
    testing::Values(
        EntryCase{"251", R"({"ext":"webm","format":"DASH audio","acodec":"opus","abr":160})"},
        EntryCase{R"("251")", R"({"ext":"webm","format":"DASH audio","acodec":"opus","abr":160})"},
        EntryCase{"18", R"({"ext":"mp4","width":640,"height":360,"acodec":"aac","abr":96,"vcodec":"h264"})"},
        EntryCase{"36", R"({"ext":"3gp","width":320,"acodec":"aac","vcodec":"mp4v"})"},
        EntryCase{"138", R"({"ext":"mp4","format":"DASH video","vcodec":"h264"})"},
        EntryCase{"299", R"({"ext":"mp4","height":1080,"fps":60,"format":"DASH video","vcodec":"h264"})"},
        EntryCase{"140", R"({"ext":"m4a","format":"DASH audio","acodec":"aac","abr":128,"container":"m4a_dash"})"},
        EntryCase{"397", R"({"ext":"mp4","height":480,"vcodec":"av01.0.05M.08"})"}, EntryCase{"999", "null"},
        EntryCase{"18.0", "null"}, EntryCase{"true", "null"}));

TEST(ItagFormats, DownloadOptionKeepsTheItagsJsonKind) {
  // Compared as text, so the member order and the missing quotes around a numeric itag both count.
  EXPECT_EQ(Formats::download_option_value(Json::parse("18"), "mp4"), R"({"itag":18,"ext":"mp4"})");
  EXPECT_EQ(Formats::download_option_value(Json::parse(R"("251")"), "webm"), R"({"itag":"251","ext":"webm"})");
}

}  // namespace
