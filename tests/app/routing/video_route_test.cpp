/*
 * Checks the rules that decide which addresses count as local video pages, channel images,
 * captions and media streams, and what they are rewritten to. Most tests pass in a string and
 * compare the resulting address exactly; text() turns an absent result into "none", so refusals
 * and rewrites share one comparison. Page routes and streams run from tables of cases, each naming
 * its input and expected outputs. The last test sends real requests to a loopback server to show
 * the media rule at work on redirects.
 */
#include "app/routing/video_route.hpp"

#include <gtest/gtest.h>

#include "app/platform/http_session.hpp"
#include "app/routing/video_api_urls.hpp"
#include "app/routing/video_stream_proxy.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"

using Nimbrel::VideoFormat;
using Nimbrel::VideoRoute;
using Nimbrel::Platform::Url;
namespace VideoAPI = Nimbrel::VideoAPI;
namespace VideoStreamProxy = Nimbrel::VideoStreamProxy;

namespace {

// No server listens here for these tests; the address is only compared as text. Scheme, host and
// port must all match for a page to be local, as the Https, NoPort and OtherPort cases show.
const std::string kLocal = "http://127.0.0.1:38473";
const std::string kId = "M4gD1WSo5mA";

// No absolute address can equal "none", so a refusal is never mistaken for a result.
std::string text(const std::optional<Url>& url) { return url ? url->string() : "none"; }

struct RouteCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only
  // characters that GoogleTest allows there.
  std::string name;
  std::string address;
  // The embed address and the start time, or "none" when the address is no route.
  std::string embed;
  // Stays "none" for a recognised route without a start time too, as in ListenAndIndex.
  std::string start = "none";
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class VideoRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(VideoRoutes, RecogniseLocalVideoPagesAndBuildTheirEmbedPage) {
  // The parse result is used unchecked, so the addresses in the table must be valid URLs even
  // where they are no route.
  const std::optional<VideoRoute> route = VideoRoute::from(*Url::parse(GetParam().address));
  ASSERT_EQ(route ? route->embedURL.string() : "none", GetParam().embed);
  if (!route) return;
  EXPECT_EQ(route->id, kId);
  // The source keeps the address as given, including items such as si that the embed address
  // drops.
  EXPECT_EQ(route->source.string(), GetParam().address);
  EXPECT_EQ(route->startTimeValue().value_or("none"), GetParam().start);
}

// The id moves from v into the path, si and the incoming autoplay are dropped, and
// local=true&autoplay=1 goes at the end. A lone start=15 also gains t=15, placed after the items
// kept. With start=10&t=20 both stay and the start time is 10, the first of them. The first v item
// decides even without a value, so "?v&v=" plus a good id is no route.
INSTANTIATE_TEST_SUITE_P(
    Addresses, VideoRoutes,
    ::testing::Values(RouteCase{"WatchWithTime", kLocal + "/watch?v=" + kId + "&t=30&si=x&autoplay=0",
                                kLocal + "/embed/" + kId + "?t=30&local=true&autoplay=1", "30"},
                      RouteCase{"StartBecomesTime", kLocal + "/watch?v=" + kId + "&start=15&list=PLabc",
                                kLocal + "/embed/" + kId + "?start=15&list=PLabc&t=15&local=true&autoplay=1", "15"},
                      RouteCase{"StartBeforeTime", kLocal + "/watch?v=" + kId + "&start=10&t=20",
                                kLocal + "/embed/" + kId + "?start=10&t=20&local=true&autoplay=1", "10"},
                      RouteCase{"ListenAndIndex", kLocal + "/watch?listen=1&v=" + kId + "&index=4",
                                kLocal + "/embed/" + kId + "?listen=1&index=4&local=true&autoplay=1"},
                      RouteCase{"Embed", kLocal + "/embed/" + kId, kLocal + "/embed/" + kId + "?local=true&autoplay=1"},
                      RouteCase{"EmbedWithFurtherSegment", kLocal + "/embed/" + kId + "/x", "none"},
                      RouteCase{"EmbedAlone", kLocal + "/embed", "none"},
                      RouteCase{"WatchWithoutValue", kLocal + "/watch?v", "none"},
                      RouteCase{"FirstVideoItemDecides", kLocal + "/watch?v&v=" + kId, "none"},
                      RouteCase{"OtherPort", "http://127.0.0.1:38474/watch?v=" + kId, "none"},
                      RouteCase{"NoPort", "http://127.0.0.1/watch?v=" + kId, "none"},
                      RouteCase{"Https", "https://127.0.0.1:38473/watch?v=" + kId, "none"},
                      RouteCase{"TwelveCharacters", kLocal + "/watch?v=" + kId + "x", "none"},
                      RouteCase{"PlatformPage", "https://www.youtube.com/watch?v=" + kId, "none"}),
    [](const auto& info) { return info.param.name; });

TEST(VideoIds, OnlyElevenAsciiLettersDigitsDashesAndUnderscores) {
  EXPECT_TRUE(VideoRoute::isValidID("a-b_C9defgh"));
  // Two of these mislead a simple length check. Ten letters and an accented one make eleven
  // characters but twelve bytes; nine letters and a non-ASCII digit make eleven bytes but ten
  // characters. Only a test for ASCII characters turns the second down.
  for (const std::string bad : {"", "abcdefghij", "abcdefghijkl", "abcdefghij.", "abcdefghij\xc3\xa9",
                                "abcdefghi\xd9\xa1", "abcdefghij/", "abcdefghij "}) {
    // The address builders refuse a bad id themselves, so a slash or a space can never end up in a
    // path or query through them.
    EXPECT_FALSE(VideoRoute::isValidID(bad)) << bad;
    EXPECT_FALSE(VideoRoute::watchURL(bad)) << bad;
    EXPECT_FALSE(VideoRoute::youtubeURL(bad)) << bad;
    EXPECT_FALSE(VideoAPI::thumbnailURL(bad)) << bad;
  }
  EXPECT_EQ(text(VideoRoute::watchURL(kId)), kLocal + "/watch?v=" + kId);
  EXPECT_EQ(text(VideoRoute::youtubeURL(kId)), "https://www.youtube.com/watch?v=" + kId);
  EXPECT_EQ(text(VideoAPI::thumbnailURL(kId)), kLocal + "/vi/" + kId + "/mqdefault.jpg");
}

TEST(ImageAddresses, GoToTheImageProxyOnlyFromTheChannelImageHosts) {
  // An address without a scheme is accepted. The path and query are carried over with their
  // percent-encoding untouched, while a fragment, as in the third case, is dropped.
  EXPECT_EQ(text(VideoAPI::imageURL("//yt3.ggpht.com/abc=s88-c-k?x=1%202")), kLocal + "/ggpht/abc=s88-c-k?x=1%202");
  EXPECT_EQ(text(VideoAPI::imageURL("https://yt3.googleusercontent.com/a/b")), kLocal + "/ggpht/a/b");
  EXPECT_EQ(text(VideoAPI::imageURL("https://yt3.ggpht.com/a#frag")), kLocal + "/ggpht/a");
  // The dot segments matter because the path is put behind /ggpht: "/ggpht/a/../../api/v1/stats"
  // would resolve to "/api/v1/stats", outside the image proxy. The encoded form "%2e%2e" is
  // refused as well. A host that merely begins with an allowed name does not count.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("//evil.com/a"),
        std::optional<std::string>("/ggpht/a"), std::optional<std::string>("https://yt3.ggpht.com.evil.com/a"),
        std::optional<std::string>("https://yt3.ggpht.com/a/../../api/v1/stats"),
        std::optional<std::string>("https://yt3.ggpht.com/%2e%2e/x"),
        std::optional<std::string>("https://yt3 .ggpht.com/")})
    EXPECT_EQ(text(VideoAPI::imageURL(bad)), "none") << bad.value_or("(absent)");
}

TEST(CaptionAddresses, MustBeTheCaptionsEndpointOfThatVideoWithALabel) {
  const std::string own = "/api/v1/captions/" + kId + "?label=English%20(auto)";
  EXPECT_EQ(text(VideoAPI::captionURL(own, kId)), kLocal + own);
  EXPECT_EQ(text(VideoAPI::captionURL(kLocal + own, kId)), kLocal + own);
  // Dot segments are resolved before the path is compared: "captions/other/../" plus the id
  // becomes "captions/" plus the id, and the result is the resolved address.
  EXPECT_EQ(text(VideoAPI::captionURL("/api/v1/captions/other/../" + kId + "?label=x", kId)),
            kLocal + "/api/v1/captions/" + kId + "?label=x");
  // In turn: another video's id, an empty label, no label, another port, and a further path
  // segment.
  for (const std::string& bad : std::vector<std::string>{
           "/api/v1/captions/dQw4w9WgXcQ?label=English",
           "/api/v1/captions/" + kId + "?label=", "/api/v1/captions/" + kId,
           "http://127.0.0.1:9/api/v1/captions/" + kId + "?label=a", "/api/v1/captions/" + kId + "/x?label=a"})
    EXPECT_EQ(text(VideoAPI::captionURL(bad, kId)), "none") << bad;
  // The id passed in has to be valid too; a well-formed caption address does not make up for it.
  EXPECT_EQ(text(VideoAPI::captionURL(own, "../x")), "none");
}

// Only the url is set, so the results in the stream tests rest on nothing else in the format.
VideoFormat format(const std::string& url) {
  VideoFormat f;
  f.url = url;
  return f;
}

// One input has two independent results. The upstream address needs an acceptable host item, while
// the local one needs only the right local path, so "none" in the first often goes with an address
// in the second.
struct StreamCase {
  std::string name;
  std::string url;
  std::string upstream;
  std::string local;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StreamAddresses : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamAddresses, GoDirectToTheMediaHostsOrThroughTheCompanionRelay) {
  EXPECT_EQ(text(VideoStreamProxy::upstreamURL(format(GetParam().url))), GetParam().upstream);
  EXPECT_EQ(text(VideoStreamProxy::localURL(format(GetParam().url))), GetParam().local);
}

// The mixed-case host sits between other items and the signature holds percent-encoding. This
// shows that the upstream address lowercases the host and takes it out of the query, yet leaves
// the order and encoding of the rest alone.
const std::string kQuery = "?expire=1&id=o-abc&itag=18&host=RR1---SN-4G5E6NZL.GoogleVideo.com&sig=a%2Fb%3D";

// Item names are decoded before matching: "h%6Fst" reads as "host". The empty item in "&&"
// disappears upstream but stays in the local address, whose query is copied unchanged. Two host
// items give no upstream address, even if both are acceptable. "%3A8443" decodes to a port, which
// a host item may not have.
INSTANTIATE_TEST_SUITE_P(
    Formats, StreamAddresses,
    ::testing::Values(
        StreamCase{"Proxy", kLocal + "/videoplayback" + kQuery,
                   "https://rr1---sn-4g5e6nzl.googlevideo.com/videoplayback?expire=1&id=o-abc&itag=18&sig=a%2Fb%3D",
                   kLocal + "/companion/videoplayback" + kQuery},
        StreamCase{"CompanionRelay", kLocal + "/companion/videoplayback?id=1&host=googlevideo.com",
                   "https://googlevideo.com/videoplayback?id=1",
                   kLocal + "/companion/videoplayback?id=1&host=googlevideo.com"},
        StreamCase{"EncodedHostItemName", kLocal + "/videoplayback?h%6Fst=r1.googlevideo.com&&id=1",
                   "https://r1.googlevideo.com/videoplayback?id=1",
                   kLocal + "/companion/videoplayback?h%6Fst=r1.googlevideo.com&&id=1"},
        StreamCase{"NoHostItem", kLocal + "/videoplayback?id=1", "none", kLocal + "/companion/videoplayback?id=1"},
        StreamCase{"TwoHostItems", kLocal + "/videoplayback?host=a.googlevideo.com&host=b.googlevideo.com", "none",
                   kLocal + "/companion/videoplayback?host=a.googlevideo.com&host=b.googlevideo.com"},
        StreamCase{"HostWithoutValue", kLocal + "/videoplayback?host", "none",
                   kLocal + "/companion/videoplayback?host"},
        StreamCase{"HostOutsideTheMediaDomain", kLocal + "/videoplayback?host=evil.com", "none",
                   kLocal + "/companion/videoplayback?host=evil.com"},
        StreamCase{"LookAlikeHost", kLocal + "/videoplayback?host=evilgooglevideo.com", "none",
                   kLocal + "/companion/videoplayback?host=evilgooglevideo.com"},
        StreamCase{"DoubleDot", kLocal + "/videoplayback?host=a..googlevideo.com", "none",
                   kLocal + "/companion/videoplayback?host=a..googlevideo.com"},
        StreamCase{"HostWithPort", kLocal + "/videoplayback?host=a.googlevideo.com%3A8443", "none",
                   kLocal + "/companion/videoplayback?host=a.googlevideo.com%3A8443"},
        StreamCase{"DirectAddress", "https://r1.googlevideo.com/videoplayback?id=1", "none", "none"},
        StreamCase{"OtherLocalPath", kLocal + "/latest_version?id=1&host=r1.googlevideo.com", "none", "none"},
        StreamCase{"OtherPort", "http://127.0.0.1:9/videoplayback?host=r1.googlevideo.com", "none", "none"},
        StreamCase{"ServerRelative", "/videoplayback?host=r1.googlevideo.com", "none", "none"}),
    [](const auto& info) { return info.param.name; });

TEST(MediaHosts, OnlyHttpsOnTheDefaultPortUnderTheMediaDomain) {
  for (const std::string good : {"googlevideo.com", "rr1---sn-4g5e6nzl.googlevideo.com", "a.b.googlevideo.com"})
    EXPECT_TRUE(VideoStreamProxy::isAllowedGoogleVideoHost(good)) << good;
  // The domain must match at a dot, so "xgooglevideo.com" fails. Upper case fails here too, though
  // a whole URL with an upper-case host passes below: this check expects a host already in lower
  // case.
  for (const std::string bad : {"", ".googlevideo.com", "googlevideo.com.", "a..googlevideo.com", "RR1.googlevideo.com",
                                "a_b.googlevideo.com", "xgooglevideo.com", "googlevideo.com.evil.com", "c.youtube.com"})
    EXPECT_FALSE(VideoStreamProxy::isAllowedGoogleVideoHost(bad)) << bad;

  EXPECT_TRUE(VideoStreamProxy::isAllowedGoogleVideoURL("https://r1.googlevideo.com/videoplayback?id=1"));
  EXPECT_TRUE(VideoStreamProxy::isAllowedGoogleVideoURL("HTTPS://R1.GoogleVideo.com/videoplayback"));
  // A port is refused even when it is the default 443. The path must be exactly /videoplayback,
  // and user information is not accepted.
  for (const std::string bad :
       {"https://r1.googlevideo.com:443/videoplayback", "http://r1.googlevideo.com/videoplayback",
        "https://r1.googlevideo.com/videoplayback/x", "https://r1.googlevideo.com/",
        "https://u:p@r1.googlevideo.com/videoplayback", "https://evil.com/videoplayback",
        "https://r1.googlevideo.com.evil.com/videoplayback", "/videoplayback"})
    EXPECT_FALSE(VideoStreamProxy::isAllowedGoogleVideoURL(bad)) << bad;
}

// A download from the media hosts vets every redirect with the media rule: none leads off them.
TEST(MediaHosts, NoRedirectLeavesThem) {
  NimbrelTest::LoopbackServer server;
  // Each target breaks one part of the rule: the scheme, the host, then the port.
  for (const std::string target : {"http://r1.googlevideo.com/videoplayback", "https://evil.example/videoplayback",
                                   "https://r1.googlevideo.com:8443/videoplayback"}) {
    // The handler is registered again in each round so that the reply carries that round's target,
    // captured by value.
    server.handle("/videoplayback", [target](const NimbrelTest::LoopbackServer::Request&) {
      NimbrelTest::LoopbackServer::Reply reply;
      reply.status = 302;
      reply.headers = {{"Location", target}};
      return reply;
    });
    Nimbrel::Platform::HttpRequest request;
    request.url = server.url("/videoplayback?id=1");
    // The first address is plain http on loopback, which the media rule would turn down; the rule
    // is given here as the check for redirects.
    request.allowRedirect = [](const std::string& url) { return VideoStreamProxy::isAllowedGoogleVideoURL(url); };
    try {
      NimbrelTest::runTask<Nimbrel::Platform::HttpResponse>([&](const Nimbrel::Platform::Cancellation& c) {
        return Nimbrel::Platform::HttpSession::local().exchange(request, c);
      });
      // Reached only if the exchange ends without throwing. The failure is not fatal, so the
      // remaining targets are still tried.
      ADD_FAILURE() << "followed to " << target;
    } catch (const Nimbrel::Platform::HttpError& e) {
      // The kind is compared because a target that cannot be reached would also end in an error;
      // only this kind shows that the redirect was refused by the rule.
      EXPECT_EQ(e.kind(), Nimbrel::Platform::HttpError::Kind::redirectRefused) << target;
    }
  }
}

}  // namespace
