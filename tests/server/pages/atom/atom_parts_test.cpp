// The Atom documents the server writes, against documents kept beside this test (golden/), the
// reading of the platform's feeds (a hand-made channel and playlist feed in the platform's
// format), and the check of the feed hub's callback tokens.
#include "server/pages/atom/atom_document.hpp"

#include "lib/xml/document.hpp"
#include "lib/xml/error.hpp"
#include "server/pages/atom/feed_webhook.hpp"
#include "server/pages/atom/platform_feed.hpp"
#include "tests/server/pages/atom/hub_signatures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace Pavona::Atom;
using Pavona::Routes::Atom::kCallbackClockSkewSeconds;
using Pavona::Routes::Atom::kCallbackLifetimeSeconds;
using Pavona::Routes::Atom::valid_callback_token;
using std::chrono::seconds;

// The build has to define this macro as the path of the folder. The tests add a leading slash to
// each file name, so the path needs none at its end.
const std::string kFolder = NIMBREL_ATOM_TEST_FOLDER;

// The file is opened in binary mode because the golden documents are compared byte for byte, and a
// translated line ending would break that. A file that cannot be opened throws with its path, so
// that it is not mistaken for an empty document.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Pavona::Time at(std::int64_t unix_seconds) { return Pavona::Time(seconds(unix_seconds)); }

TEST(AtomDocuments, ChannelFeedOfThePlatformsEntries) {
  const std::vector<VideoEntry> entries = channel_feed_entries(read(kFolder + "/handmade_channel_feed.xml"));
  // The parameters at the end bring v values of their own along, so the golden document also fixes
  // what becomes of those in the links.
  const std::string document =
      channel_document("UChandmadeChannel0000001", entries, "http://feeds.test",
                       "http://feeds.test/feed/channel/UChandmadeChannel0000001?params=t%3D5", "t=5&v=stale&v=older");
  EXPECT_EQ(document, read(kFolder + "/golden/channel.xml"));
}

// The name of a channel is taken from its entries, so without entries the title and author stay
// empty, while the link can still be built from the id. XPath's string() also gives "" for an
// element that is missing, so these checks do not tell the two apart.
TEST(AtomDocuments, AChannelWithoutEntriesHasNoName) {
  const std::string document = channel_document("UCempty", {}, "", "/feed/channel/UCempty", "");
  const Xml::Document xml = Xml::Document::parse_xml(document);
  // XPath 1.0 takes a name without a prefix as belonging to no namespace, so the elements of the
  // feed are found only through a prefix bound here.
  const Xml::Namespaces atom = {{"a", std::string(kAtomNamespace)}};
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:title)", atom), "");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:author/a:name)", atom), "");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:link[@rel='alternate']/@href)", atom), "/channel/UCempty");
}

TEST(AtomDocuments, PrivateFeed) {
  // The quotes in the title and the ampersand in the author are there to be escaped in the
  // document. The two times differ, so swapping them would show against the golden file.
  VideoEntry pending{"pendingVid1",     "UCone",           "Pending \"one\"", "One & Co",
                     at(1'700'000'000), at(1'700'000'100), std::nullopt,      std::nullopt};
  VideoEntry older{"olderVideo1",     "UCtwo",           "Older",      "Two",
                   at(1'600'000'000), at(1'600'000'500), std::nullopt, std::nullopt};
  const std::string document = private_document("Pavona private feed for reader@example.com", {pending, older},
                                                "http://feeds.test", "http://feeds.test/feed/private?token=abc", "");
  EXPECT_EQ(document, read(kFolder + "/golden/private.xml"));
}

TEST(AtomDocuments, LocalPlaylistFeedDeclaresItsPrefixes) {
  // This entry has only the first of its two times, and its title contains angle brackets that the
  // document must escape.
  VideoEntry entry{"entryVideo1",     "UCowner",    "Entry <1>",  "Uploader",
                   at(1'650'000'000), std::nullopt, std::nullopt, std::nullopt};
  const std::string document = playlist_document({"PVPLgolden", "My list", "owner@example.com"}, {entry},
                                                 "http://feeds.test", "http://feeds.test/feed/playlist/PVPLgolden");
  EXPECT_EQ(document, read(kFolder + "/golden/playlist.xml"));
  // A namespace-aware reader takes it: every prefix is declared.
  const Xml::Document xml = Xml::Document::parse_xml(document);
  // The prefix used here differs on purpose from anything the document has to use: XPath compares
  // the namespace and not the prefix, so a match proves the declaration.
  EXPECT_EQ(xml.xpath_string("string(//pv:playlistId)", {{"pv", std::string(kServerPlaylistNamespace)}}), "PVPLgolden");
}

struct WatchCase {
  std::string params;
  std::string want;
};

class WatchLinks : public testing::TestWithParam<WatchCase> {};

TEST_P(WatchLinks, SetTheVideoOnce) {
  EXPECT_EQ(watch_link("http://b.test", "abcdefghijk", GetParam().params), GetParam().want);
}

// An existing v is overwritten in its place and later ones are dropped, so "v=old&t=5&v=older"
// becomes "v=abcdefghijk&t=5". Without one, the video is added at the end. The other parameters
// keep their spelling: "a+b%26c" is not decoded and encoded again.
INSTANTIATE_TEST_SUITE_P(Params, WatchLinks,
                         testing::Values(WatchCase{"", "http://b.test/watch?v=abcdefghijk"},
                                         WatchCase{"list=PLx", "http://b.test/watch?list=PLx&v=abcdefghijk"},
                                         WatchCase{"v=old&t=5&v=older", "http://b.test/watch?v=abcdefghijk&t=5"},
                                         WatchCase{"q=a+b%26c", "http://b.test/watch?q=a+b%26c&v=abcdefghijk"}));

TEST(PlatformFeeds, EntriesOfAChannelFeed) {
  const std::vector<VideoEntry> entries = channel_feed_entries(read(kFolder + "/handmade_channel_feed.xml"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "handmadeV01");
  EXPECT_EQ(entries[0].author, "Fish & Chips");
  EXPECT_EQ(entries[0].description, "Line one\nLine two & more");
  EXPECT_EQ(entries[0].views, 1234);
  // The number is 05:00 UTC, which is midnight at -05:00. Ignoring the offset would give a value
  // 18000 seconds lower.
  EXPECT_EQ(entries[1].published, at(1'706'763'600));  // -05:00 read as its instant
  EXPECT_EQ(entries[1].description, "");
}

TEST(PlatformFeeds, RefusedChannelFeeds) {
  const std::string feed = read(kFolder + "/handmade_channel_feed.xml");
  std::string no_views = feed;
  // The text searched for is 12 characters long and its replacement as well, so only the
  // attribute's name changes. Should the feed no longer contain it, replace() throws out_of_range
  // and the test fails instead of passing on an unchanged feed.
  no_views.replace(no_views.find("views=\"1234\""), 12, "viewz=\"1234\"");
  EXPECT_THROW(channel_feed_entries(no_views), std::invalid_argument);
  std::string bad_count = feed;
  bad_count.replace(bad_count.find("views=\"1234\""), 12, "views=\"12x4\"");
  EXPECT_THROW(channel_feed_entries(bad_count), std::invalid_argument);
  EXPECT_THROW(channel_feed_entries("<feed"), Xml::ParseError);
  // Spaces alone are not XML either, yet the error is not the ParseError of the line above: the
  // size is checked before the text is parsed.
  EXPECT_THROW(channel_feed_entries(std::string(kMaxPlatformFeed + 1, ' ')), std::invalid_argument);
}

// What the platform passes on of what uploaders typed, no XML may hold: each character is read as
// U+FFFD, in a channel feed and in a playlist feed alike, and the rest of the feed as it stands.
struct OddCharacter {
  std::string name;
  std::string typed;
};

class FeedCharacters : public testing::TestWithParam<OddCharacter> {};

TEST_P(FeedCharacters, AreReadAsTheReplacementCharacter) {
  const std::string typed = GetParam().typed;
  std::string channel = read(kFolder + "/handmade_channel_feed.xml");
  // Only the five letters of "First" are replaced, by themselves and the odd character, so the
  // title goes on with its escaped brackets.
  channel.replace(channel.find("First &lt;one&gt;"), 5, "First" + typed);
  const std::vector<VideoEntry> entries = channel_feed_entries(channel);
  ASSERT_EQ(entries.size(), 2u);
  // The three bytes are U+FFFD in UTF-8. Exactly one is expected whether the odd character took
  // one byte or three.
  EXPECT_EQ(entries[0].title, "First\xEF\xBF\xBD <one>");
  EXPECT_EQ(entries[0].author, "Fish & Chips");
  EXPECT_EQ(entries[1].id, "handmadeV02");

  std::string playlist = read(kFolder + "/handmade_playlist_feed.xml");
  playlist.replace(playlist.find("First &lt;one&gt;"), 5, "First" + typed);
  // Parsing the rewritten feed is a check in itself, since a forbidden character left in the
  // output would make it fail.
  const Xml::Document xml = Xml::Document::parse_xml(rewritten_playlist_feed(playlist, "http://feeds.test", ""));
  const Xml::Namespaces ns = {{"a", std::string(kAtomNamespace)}};
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:entry[1]/a:title)", ns), "First\xEF\xBF\xBD <one>");
}

// The NUL is built with a length because a string made from the literal "\0" would end before it
// and be empty. The byte FF occurs nowhere in valid UTF-8, while EF BF BE is well-formed UTF-8 for
// U+FFFE, a character XML does not allow.
INSTANTIATE_TEST_SUITE_P(PlatformFeeds, FeedCharacters,
                         testing::Values(OddCharacter{"vertical_tab", "\x0B"},
                                         OddCharacter{"nul", std::string(1, '\0')}, OddCharacter{"escape", "\x1B"},
                                         OddCharacter{"u_fffe", "\xEF\xBF\xBE"}, OddCharacter{"not_utf8", "\xFF"}),
                         [](const auto& info) { return info.param.name; });

TEST(PlatformFeeds, APlaylistFeedLeadsToThisServer) {
  const std::string rewritten =
      rewritten_playlist_feed(read(kFolder + "/handmade_playlist_feed.xml"), "http://feeds.test", "t=1");
  // The rewritten feed starts without an XML declaration, so nothing may rely on finding one
  // there.
  EXPECT_FALSE(rewritten.starts_with("<?xml"));
  const Xml::Document xml = Xml::Document::parse_xml(rewritten);
  const Xml::Namespaces ns = {{"a", std::string(kAtomNamespace)}, {"media", std::string(kMediaNamespace)}};
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:link[@rel='self']/@href)", ns),
            "http://feeds.test/feeds/videos.xml?playlist_id=PLhandmadeList");
  // The extra parameter follows the video, and the ampersand between them is compared after the
  // parser has resolved its entity.
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:entry[1]/a:link/@href)", ns),
            "http://feeds.test/watch?v=handmadeV01&t=1");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:entry[1]/media:group/media:thumbnail/@url)", ns),
            "http://feeds.test/vi/handmadeV01/hqdefault.jpg");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:entry[2]/a:author/a:uri)", ns),
            "http://feeds.test/channel/UChandmadeChannel0000001");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:author/a:uri)", ns),
            "http://feeds.test/channel/UChandmadeChannel0000001");
  EXPECT_EQ(xml.xpath_string("string(/a:feed/a:entry[1]/a:title)", ns), "First <one>");
}

// --- the feed hub's callback tokens ------------------------------------------------------------

using HubTest::hmac_sha1_hex;

// A fixed time keeps the cases independent of the real clock. Some cases below spell it out as
// 1800000000, so the two have to change together.
constexpr std::int64_t kNow = 1'800'000'000;
const std::string kKey = "callback-key";

// The signature covers the time and the nonce with the colon between them, but not the "v1:" in
// front. The result has four parts: version, time, nonce and signature.
std::string token_at(std::int64_t time, const std::string& nonce = "0a1b2c3d") {
  const std::string signed_text = std::to_string(time) + ":" + nonce;
  return "v1:" + signed_text + ":" + hmac_sha1_hex(kKey, signed_text);
}

// Only the first letter from a to f after the last colon is changed, so a signature ending in
// ":1b2c" would become ":1B2c". It is still the same number in hexadecimal, which makes it a test
// of exact comparison. A signature of digits alone would come back unchanged.
std::string upper_hex(std::string token) {
  for (std::size_t at = token.rfind(':') + 1; at < token.size(); ++at) {
    if (token[at] >= 'a' && token[at] <= 'f') {
      token[at] = static_cast<char>(token[at] - 'a' + 'A');
      break;
    }
  }
  return token;
}

struct TokenCase {
  std::string name;
  std::string token;
  bool valid;
};

class CallbackTokens : public testing::TestWithParam<TokenCase> {};

TEST_P(CallbackTokens, AreCheckedAgainstTheKeyAndTheClock) {
  EXPECT_EQ(valid_callback_token(GetParam().token, kKey, kNow), GetParam().valid) << GetParam().token;
}

// Both limits are tested to the second: a token exactly as old as the lifetime passes and one
// second older fails, as does one a second beyond the allowed skew. The largest and smallest times
// carry correct signatures and must be refused although sums with them can overflow. TimeNoNumber
// is correctly signed too, so its refusal comes from the time, while OtherKey differs from Fresh
// only in the key. A fifth part after the signature is ignored.
INSTANTIATE_TEST_SUITE_P(
    Tokens, CallbackTokens,
    testing::Values(TokenCase{"Fresh", token_at(kNow), true},
                    TokenCase{"FiveDaysOld", token_at(kNow - kCallbackLifetimeSeconds), true},
                    TokenCase{"ASecondTooOld", token_at(kNow - kCallbackLifetimeSeconds - 1), false},
                    TokenCase{"FromTheFuture", token_at(kNow + 3600), true},
                    TokenCase{"ASecondTooFarAhead", token_at(kNow + kCallbackClockSkewSeconds + 1), false},
                    TokenCase{"FarFuture", token_at(kNow + 100LL * 365 * 86400), false},
                    TokenCase{"LargestTime", token_at(std::numeric_limits<std::int64_t>::max()), false},
                    TokenCase{"SmallestTime", token_at(std::numeric_limits<std::int64_t>::min()), false},
                    TokenCase{"ExtraPartsIgnored", token_at(kNow) + ":more", true},
                    TokenCase{"UpperCaseDigit", upper_hex(token_at(kNow)), false},
                    TokenCase{"OtherKey", "v1:1800000000:0a1b2c3d:" + hmac_sha1_hex("other", "1800000000:0a1b2c3d"),
                              false},
                    TokenCase{"ThreeParts", "v1:1800000000:0a1b2c3d", false},
                    TokenCase{"TimeNoNumber", "v1:soon:0a1b2c3d:" + hmac_sha1_hex(kKey, "soon:0a1b2c3d"), false},
                    TokenCase{"SecondVersion", "v2:" + hmac_sha1_hex(kKey, "v2"), false},
                    TokenCase{"Empty", "", false}),
    [](const testing::TestParamInfo<TokenCase>& info) { return info.param.name; });

}  // namespace
