/*
 * Checks the rules that guard the media relay, as plain functions over text and addresses. They
 * turn a local stream target into an upstream address, judge whether an address may be fetched,
 * measure a byte range, read a region from the query and parse a page's message. A refusal shows
 * as an empty optional or false, so callers need no exception handling for bad input.
 */
#include "app/player/media_relay_rules.hpp"

#include <gtest/gtest.h>

namespace Rules = Nimbrel::MediaRelayRules;
using Nimbrel::Platform::Url;

namespace {

struct UpstreamCase {
  std::string name;
  std::string target;
  std::string want;  // "none" when refused
};

void PrintTo(const UpstreamCase& c, std::ostream* out) { *out << c.name; }

class Upstreams : public ::testing::TestWithParam<UpstreamCase> {};

TEST_P(Upstreams, LeadOnlyToTheMediaHosts) {
  auto url = Rules::upstream(GetParam().target);
  EXPECT_EQ(url ? url->string() : "none", GetParam().want);
}

// Both the plain and the /companion target lead here: the host item moves into the authority, the
// prefix is dropped and the other items keep their order.
const std::string kMedia = "https://rr1---sn-a.googlevideo.com/videoplayback?itag=18&range=0-1";

// Item names are decoded for the comparison, so h%6Fst counts as host, while kept items stay as
// written: a%2Fb is not decoded, which matters for signed values. The empty item between two
// ampersands disappears. The host must be a name below googlevideo.com, so the bare domain fails,
// and so does a name that merely contains it. Two host items are refused rather than one being
// picked.
INSTANTIATE_TEST_SUITE_P(
    Targets, Upstreams,
    ::testing::Values(
        UpstreamCase{"local_stream", "/videoplayback?itag=18&host=rr1---sn-a.googlevideo.com&range=0-1", kMedia},
        UpstreamCase{"companion_stream", "/companion/videoplayback?itag=18&host=rr1---sn-a.googlevideo.com&range=0-1",
                     kMedia},
        UpstreamCase{"encoding_kept", "/videoplayback?sig=a%2Fb&&host=rr1---sn-a.googlevideo.com",
                     "https://rr1---sn-a.googlevideo.com/videoplayback?sig=a%2Fb"},
        UpstreamCase{"encoded_host_name_removed", "/videoplayback?h%6Fst=rr1---sn-a.googlevideo.com&itag=18",
                     "https://rr1---sn-a.googlevideo.com/videoplayback?itag=18"},
        UpstreamCase{"upper_case_host", "/videoplayback?host=RR1---SN-A.GoogleVideo.com&itag=18",
                     "https://rr1---sn-a.googlevideo.com/videoplayback?itag=18"},
        UpstreamCase{"two_hosts", "/videoplayback?host=a.googlevideo.com&host=b.googlevideo.com", "none"},
        UpstreamCase{"no_host", "/videoplayback?itag=18", "none"},
        UpstreamCase{"host_without_value", "/videoplayback?host&itag=18", "none"},
        UpstreamCase{"bare_media_domain", "/videoplayback?host=googlevideo.com", "none"},
        UpstreamCase{"foreign_host", "/videoplayback?host=evil.example.com", "none"},
        UpstreamCase{"lookalike_host", "/videoplayback?host=a.googlevideo.com.evil.example", "none"},
        UpstreamCase{"host_with_port", "/videoplayback?host=a.googlevideo.com:8443", "none"},
        UpstreamCase{"absolute_local_address", "http://127.0.0.1:38473/videoplayback?host=rr1---sn-a.googlevideo.com",
                     "none"},
        UpstreamCase{"network_path", "//rr1---sn-a.googlevideo.com/videoplayback?host=a.googlevideo.com", "none"},
        UpstreamCase{"other_path", "/api/v1/videos?host=rr1---sn-a.googlevideo.com", "none"},
        UpstreamCase{"no_query", "/videoplayback", "none"}));

TEST(MediaRelayRules, AllowsOnlyHttpsOnThePort443OfAMediaHost) {
  EXPECT_TRUE(Rules::allows("https://rr1---sn-a.googlevideo.com/videoplayback?x=1"));
  // Writing the default port out changes nothing; another port is refused even on a media host.
  EXPECT_TRUE(Rules::allows("https://rr1---sn-a.googlevideo.com:443/videoplayback"));
  EXPECT_FALSE(Rules::allows("https://rr1---sn-a.googlevideo.com:8443/videoplayback"));
  EXPECT_FALSE(Rules::allows("http://rr1---sn-a.googlevideo.com/videoplayback"));
  // User info, a fragment or another path each rule an address out, even when scheme and host are
  // right.
  EXPECT_FALSE(Rules::allows("https://u:p@rr1---sn-a.googlevideo.com/videoplayback"));
  EXPECT_FALSE(Rules::allows("https://rr1---sn-a.googlevideo.com/videoplayback#x"));
  EXPECT_FALSE(Rules::allows("https://rr1---sn-a.googlevideo.com/other"));
  // Host labels are checked one by one: an empty label between two dots fails, and so does an
  // underscore.
  EXPECT_FALSE(Rules::allows("https://a..googlevideo.com/videoplayback"));
  EXPECT_FALSE(Rules::allows("https://a_b.googlevideo.com/videoplayback"));
}

TEST(MediaRelayRules, RangesCoverAtMost64MiB) {
  // Both ends are inclusive, so the length is last - first + 1: 0-0 is one byte and 100-199 is 100
  // bytes.
  EXPECT_EQ(Rules::rangeLength("bytes=0-0"), 1u);
  EXPECT_EQ(Rules::rangeLength("bytes=100-199"), 100u);
  EXPECT_EQ(Rules::rangeLength("bytes=0-67108863"), 67108864u);
  // The first entry is one byte over 64 MiB. The others are reversed, open-ended, suffix or
  // multiple ranges, or differ by a space, a sign or a capital letter. The twenty-digit end does
  // not fit in 64 bits and must be refused, not wrapped round to a small number.
  for (const char* refused : {"bytes=0-67108864", "bytes=5-4", "bytes=0-", "bytes=-5", " bytes=0-1", "bytes=0-1,2-3",
                              "bytes=+0-1", "Bytes=0-1", "bytes=0-99999999999999999999", "bytes=0-1 ", ""}) {
    EXPECT_EQ(Rules::rangeLength(refused), std::nullopt) << refused;
  }
}

TEST(MediaRelayRules, RegionIsTrimmedCheckedAndUpperCased) {
  auto region = [](const std::string& query) {
    return Rules::geoRestrictionRegion(*Url::parse("https://a.googlevideo.com/videoplayback?" + query));
  };
  // The value decodes to " de ", is trimmed to "de" and then upper-cased.
  EXPECT_EQ(region("gcr=%20de%20"), "DE");
  // When the item is repeated, the first one counts.
  EXPECT_EQ(region("gcr=us&gcr=fr"), "US");
  EXPECT_EQ(region("gcr=d"), std::nullopt);
  EXPECT_EQ(region("gcr=abcdefghi"), std::nullopt);
  EXPECT_EQ(region("gcr=d_e"), std::nullopt);
  EXPECT_EQ(region("itag=18"), std::nullopt);
}

TEST(MediaRelayRules, MessagesAreObjectsOfTextsWithBoundedIdentifiers) {
  // Eighty characters is the longest identifier accepted. The checks below add one more character
  // to the id and then to the document, and both are refused.
  std::string id80(80, 'i');
  auto accepted =
      Rules::MediaMessage::parse(R"({"document":"d","id":")" + id80 + R"(","action":"send","range":"bytes=0-1"})");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->action, "send");
  EXPECT_EQ(accepted->target, std::nullopt);
  // An empty id and a missing action still parse. The action is judged later by the relay, which
  // can then answer with an error.
  EXPECT_TRUE(Rules::MediaMessage::parse(R"({"document":"d","id":""})"));
  EXPECT_FALSE(Rules::MediaMessage::parse(R"({"document":"d","id":")" + id80 + R"(i"})"));
  EXPECT_FALSE(Rules::MediaMessage::parse(R"({"document":")" + id80 + R"(d","id":"i"})"));
  EXPECT_FALSE(Rules::MediaMessage::parse(R"({"document":"d"})"));
  // A value that is not text spoils the whole message, even under a key the relay does not use.
  EXPECT_FALSE(Rules::MediaMessage::parse(R"({"document":"d","id":"i","n":1})"));
  EXPECT_FALSE(Rules::MediaMessage::parse(R"("send")"));
}

}  // namespace
