// The latest-version redirect, the DASH manifest and the HLS relays as the route table binds
// them, over videos stored in the database and a scripted platform.
#include "server/web/media/dash_route.hpp"
#include "server/web/media/hls_playlists.hpp"
#include "server/web/media/latest_version.hpp"

#include "server/base/config/config.hpp"
#include "tests/server/web/media/media_fixture.hpp"
#include "tests/support/route_table_server.hpp"

#include <boost/json/array.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace MediaTest;
namespace json = boost::json;

// Eleven characters, the length the routes insist on; the cases with ten and twelve are refused.
constexpr const char* kVideo = "abcdefghijk";

// Stream data with two progressive formats, of which 22 is the wider at 1280 against 640, and four
// adaptive ones. The adaptive list holds audio and video in both MP4 and WebM, so that a manifest
// test can see which container is picked.
json::object progressive_and_adaptive() {
  json::object data;
  data["formats"] = json::array{stream(18, R"(video/mp4; codecs="avc1.42001E, mp4a.40.2")", 640, 360),
                                stream(22, R"(video/mp4; codecs="avc1.64001F, mp4a.40.2")", 1280, 720)};
  data["adaptiveFormats"] =
      json::array{stream(140, R"(audio/mp4; codecs="mp4a.40.2")"), stream(251, R"(audio/webm; codecs="opus")"),
                  stream(137, R"(video/mp4; codecs="avc1.640028")", 1920, 1080),
                  stream(248, R"(video/webm; codecs="vp9")", 1920, 1080)};
  return data;
}

// Builds the stream anew and reads its URL, so expectations follow the fixture's URL format. The
// mime type must match the stored one up to the semicolon, because that part goes into the URL:
// itag 140 needs audio/mp4.
std::string url_of(int itag, std::string_view mime = "video/mp4") {
  return std::string(stream(itag, mime).at("url").as_string());
}

// --- /latest_version ---

class LatestVersion : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    // The platform answers everything with 404, so a redirect to a stream can come only from the
    // video stored in the next step.
    start_platform([](const Recorded&) { return Reply{answer("not here", {}, 404)}; });
    store_video(kVideo, progressive_and_adaptive());
  }
};

// The status decides how location is read: for 302 it is the exact Location header, otherwise a
// piece of the error page, and if empty the body must be empty too.
struct RedirectCase {
  const char* name;
  std::string query;
  int status;
  std::string location;  // or a text the error page holds
};

// Takes WithParamInterface instead of TestWithParam, since the fixture already brings the test
// base class and a second one would make it ambiguous.
class LatestVersionAnswers : public LatestVersion, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(LatestVersionAnswers, AsTheQuerySays) {
  const RedirectCase& c = GetParam();
  const HttpTest::Reply reply = request("GET", "/latest_version?" + c.query);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (c.status == 302) {
    EXPECT_EQ(reply.header("Location").value_or("<none>"), c.location);
  } else if (!c.location.empty()) {
    EXPECT_NE(reply.body.find(c.location), std::string::npos) << reply.body;
  } else {
    EXPECT_EQ(reply.body, "");
  }
  // The route adds no CORS header of its own.
  EXPECT_FALSE(reply.header("Access-Control-Allow-Origin"));
}

// Without a usable itag the widest progressive stream wins, here 22; that covers abc and
// 4294967318, which is 2^32 + 22. Numbers are valid from 1 to 999: 999 is merely not found, while
// 0, 1000 and -5 are bad requests. With local=true the scheme and host fall away, leaving
// /videoplayback and its query, and a title is appended only then.
INSTANTIATE_TEST_SUITE_P(
    Queries, LatestVersionAnswers,
    ::testing::Values(RedirectCase{"ProgressiveItag", "id=abcdefghijk&itag=22", 302, url_of(22)},
                      RedirectCase{"Local", "id=abcdefghijk&itag=22&local=true", 302,
                                   "/videoplayback?expire=1&itag=22&mime=video/mp4"},
                      RedirectCase{"LocalWithTitle", "id=abcdefghijk&itag=18&local=true&title=My+clip", 302,
                                   "/videoplayback?expire=1&itag=18&mime=video/mp4&title=My%20clip"},
                      RedirectCase{"TitleWithoutLocalIsNotAppended", "id=abcdefghijk&itag=18&title=My+clip", 302,
                                   url_of(18)},
                      RedirectCase{"LocalOnlyWhenExactlyTrue", "id=abcdefghijk&itag=22&local=1", 302, url_of(22)},
                      RedirectCase{"NoItagTakesTheWidest", "id=abcdefghijk", 302, url_of(22)},
                      RedirectCase{"TextItagCountsAsNone", "id=abcdefghijk&itag=abc", 302, url_of(22)},
                      RedirectCase{"ItagBeyond32BitsCountsAsNone", "id=abcdefghijk&itag=4294967318", 302, url_of(22)},
                      RedirectCase{"ItagWithBlanks", "id=abcdefghijk&itag=+18+", 302, url_of(18)},
                      RedirectCase{"AdaptiveOnlyItag", "id=abcdefghijk&itag=140", 302, url_of(140, "audio/mp4")},
                      RedirectCase{"ItagNobodyHas", "id=abcdefghijk&itag=999", 404, ""},
                      RedirectCase{"ItagZero", "id=abcdefghijk&itag=0", 400, "Invalid itag"},
                      RedirectCase{"Itag1000", "id=abcdefghijk&itag=1000", 400, "Invalid itag"},
                      RedirectCase{"NegativeItag", "id=abcdefghijk&itag=-5", 400, "Invalid itag"},
                      RedirectCase{"TenCharacters", "id=abcdefghij&itag=22", 400, "Invalid video ID"},
                      RedirectCase{"TwelveCharacters", "id=abcdefghijkl&itag=22", 400, "Invalid video ID"},
                      RedirectCase{"WithADot", "id=abcdefghij.&itag=22", 400, "Invalid video ID"},
                      RedirectCase{"NoId", "itag=22", 400, "Invalid video ID"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LatestVersion, ATitleIsRefusedWhileDownloadsAreDisabled) {
  Pavona::Config config;
  // Disabling downloads affects requests with a title only; the same request without one still
  // redirects at the end of this test.
  config.disable_proxy = std::vector<std::string>{"downloads"};
  configure(config);
  const HttpTest::Reply refused = request("GET", "/latest_version?id=abcdefghijk&itag=22&title=x");
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("Administrator has disabled this endpoint."), std::string::npos);
  EXPECT_EQ(request("GET", "/latest_version?id=abcdefghijk&itag=22").status, 302);
}

TEST_F(LatestVersion, AVideoWithoutProgressiveFormatsHasNothingToOfferWithoutAnItag) {
  json::object data = progressive_and_adaptive();
  // The adaptive streams stay in the data, which shows that the choice made without an itag does
  // not fall back to them.
  data.erase("formats");
  store_video("noprogress1", data);
  const HttpTest::Reply reply = request("GET", "/latest_version?id=noprogress1");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "");
}

TEST_F(LatestVersion, AVideoThatCannotBeHadGetsTheErrorPageOfTheFailure) {
  // Not stored, and without a companion no player answer can be had.
  const HttpTest::Reply reply = request("GET", "/latest_version?id=zzzzzzzzzzz&itag=22");
  // The fixture configures no companion unless use_companion is called, so the lookup fails and
  // its message reaches the page.
  EXPECT_EQ(reply.status, 500);
  EXPECT_NE(reply.body.find("companion is not available"), std::string::npos) << reply.body;
}

TEST_F(LatestVersion, WithACompanionEveryRequestGoesThereWithItsQuery) {
  // Nothing has to listen at this address, because the route only redirects the client. The
  // Location starts with the companion's public URL, not this private one.
  use_companion("http://127.0.0.1:9/companion");
  // The second query has an id that would otherwise earn a 400, so the redirect must come before
  // any validation. Its escapes have to arrive as they were sent.
  for (const std::string query : {"id=abcdefghijk&itag=22&local=true", "id=bad.id&title=a+b%26c"}) {
    const HttpTest::Reply reply = request("GET", "/latest_version?" + query);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.header("Location").value_or(""), "/companion/latest_version?" + query);
  }
  // Reports each unexpected platform request by method and target, which says more than a failed
  // count would.
  for (const Recorded& r : platform().requests()) ADD_FAILURE() << r.method << " " << r.target;
}

// --- /api/manifest/dash/id/:id ---

class DashRoute : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    // The handler reads live_reply_ when a request arrives, so a test may set the answer after
    // SetUp has started the platform.
    start_platform([this](const Recorded& r) { return Reply{live_answer(r)}; });
  }

  std::string live_answer(const Recorded&) const { return live_reply_; }

  // The default is a refusal: a test that expects a live manifest has to replace it before its
  // request.
  std::string live_reply_ = answer("gone", {}, 404);
};

TEST_F(DashRoute, WritesAWellFormedManifestOfTheMp4Streams) {
  // The length of 61 seconds returns below as PT61S, not split into minutes and seconds.
  store_video(kVideo, progressive_and_adaptive(), 61);
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/abcdefghijk");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/dash+xml");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
  const auto [status, errors] = xmllint(reply.body);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(reply.body.find(R"(mediaPresentationDuration="PT61S")"), std::string::npos);
  EXPECT_NE(reply.body.find("<Representation id=\"140\""), std::string::npos);
  EXPECT_NE(reply.body.find("<Representation id=\"137\""), std::string::npos);
  // The WebM streams 251 and 248 are stored next to the MP4 ones but must be left out of the
  // manifest.
  EXPECT_EQ(reply.body.find("id=\"251\""), std::string::npos);
  EXPECT_EQ(reply.body.find("id=\"248\""), std::string::npos);
  // Without local the platform's URLs stand as they are (escaped as XML).
  EXPECT_NE(reply.body.find("<BaseURL>https://rr3---sn-a.googlevideo.com/videoplayback?expire=1&amp;itag=140"),
            std::string::npos);
  // Stored data is enough to write this manifest, so the platform must not have been asked.
  EXPECT_TRUE(platform().requests().empty());
}

TEST_F(DashRoute, WithLocalEveryStreamGoesThroughThePlaybackProxy) {
  store_video(kVideo, progressive_and_adaptive());
  // An empty base gives URLs relative to the server's root, a set one gives absolute URLs; the
  // rest of the URL is the same in both rounds.
  for (const std::string base : {"", "https://nimbrel.test"}) {
    route_services().public_base_url = base;
    const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/abcdefghijk?local=true");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(xmllint(reply.body).first, 0);
    for (const int itag : {140, 137}) {
      // The original host moves into a host parameter at the end, and the query is encoded anew,
      // so video/mp4 becomes video%2Fmp4. The ampersands are escaped once more because the URL
      // stands inside XML.
      const std::string want = "<BaseURL>" + base + "/videoplayback?expire=1&amp;itag=" + std::to_string(itag) +
                               "&amp;mime=" + (itag == 140 ? "audio%2Fmp4" : "video%2Fmp4") +
                               "&amp;host=rr3---sn-a.googlevideo.com</BaseURL>";
      EXPECT_NE(reply.body.find(want), std::string::npos) << want << "\n" << reply.body;
    }
    // A direct URL left in the manifest would send the player past the proxy.
    EXPECT_EQ(reply.body.find("<BaseURL>https://rr3"), std::string::npos);
  }
}

// The video is not stored and the lookup fails. This route answers 403 with an empty body where
// the latest-version route shows an error page with 500, and it still sets the content type and
// CORS header.
TEST_F(DashRoute, AVideoThatCannotBeHadIs403WithTheManifestHeaders) {
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/zzzzzzzzzzz");
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/dash+xml");
}

TEST_F(DashRoute, WithACompanionEveryRequestGoesThereAndNoVideoIsLookedUp) {
  use_companion("http://127.0.0.1:9/companion");
  // This id is not stored and would give a 403 without a companion, so the 302 shows that no
  // lookup comes first. The bare unique_res gains an equals sign when the query is written into
  // the Location.
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/zzzzzzzzzzz?local=true&unique_res");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Location").value_or(""),
            "/companion/api/manifest/dash/id/zzzzzzzzzzz?local=true&unique_res=");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
}

struct LiveCase {
  const char* name;
  std::string manifest_url;
  std::string want_target;
};

class LiveManifest : public DashRoute, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveManifest, IsFetchedInItsLatestVersionAndRelayedUnchanged) {
  json::object data = progressive_and_adaptive();
  // Adaptive streams are stored as well, yet the manifest URL takes precedence: the reply must be
  // the fetched text and not a manifest written from those streams.
  data["dashManifestUrl"] = GetParam().manifest_url;
  store_video("livevideo01", data);
  // The text holds a BaseURL on purpose, since a rewrite by mistake would show up in the
  // comparison.
  const std::string mpd =
      "<?xml version=\"1.0\"?><MPD><BaseURL>https://r1---a.googlevideo.com/videoplayback/"
      "id/x/</BaseURL></MPD>";
  live_reply_ = answer(mpd, "Content-Type: application/dash+xml\r\n");
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/livevideo01");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, mpd);
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, GetParam().want_target);
  EXPECT_EQ(platform().requests()[0].header("Host").value_or(""), "www.youtube.com");
}

// The version is appended in the style of the URL: as the path segments /mpd_version/5, or as
// &mpd_version=5 when there is a query already.
INSTANTIATE_TEST_SUITE_P(
    Urls, LiveManifest,
    ::testing::Values(LiveCase{"PathForm", "https://manifest.googlevideo.com/api/manifest/dash/id/x.1/itag/0",
                               "/api/manifest/dash/id/x.1/itag/0/mpd_version/5"},
                      LiveCase{"QueryForm", "https://manifest.googlevideo.com/api/manifest/dash?id=x.1&itag=0",
                               "/api/manifest/dash?id=x.1&itag=0&mpd_version=5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashRoute, WithLocalALiveManifestsBaseUrlsLeadToThePlaybackProxy) {
  // No formats are stored here, so the manifest URL alone is enough for this route.
  json::object data;
  data["dashManifestUrl"] = "https://manifest.googlevideo.com/api/manifest/dash/id/x.1";
  store_video("livevideo03", data);
  // One URL keeps its parameters in the path and the other in a query. The first therefore gains
  // ?host= and the second &amp;host=, each with the host it came from.
  live_reply_ = answer(
      "<MPD><Period><BaseURL>https://r1---a.googlevideo.com/videoplayback/id/x/</BaseURL>"
      "<BaseURL>https://r2---b.googlevideo.com/videoplayback?id=y&amp;sq=1</BaseURL></Period></MPD>");
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/livevideo03?local=true");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            "<MPD><Period><BaseURL>/videoplayback/id/x/?host=r1---a.googlevideo.com</BaseURL>"
            "<BaseURL>/videoplayback?id=y&amp;sq=1&amp;host=r2---b.googlevideo.com</BaseURL></Period></MPD>");
  EXPECT_EQ(xmllint(reply.body).first, 0);
}

TEST_F(DashRoute, ALiveManifestThePlatformRefusesEndsWithItsStatus) {
  json::object data;
  data["dashManifestUrl"] = "https://manifest.googlevideo.com/api/manifest/dash/id/x.1";
  store_video("livevideo02", data);
  live_reply_ = answer("nope", {}, 410);
  const HttpTest::Reply reply = request("GET", "/api/manifest/dash/id/livevideo02?local=true");
  // The platform's own status is passed on with an empty body, even though local=true would
  // otherwise call for a rewrite.
  EXPECT_EQ(reply.status, 410);
  EXPECT_EQ(reply.body, "");
}

// --- /api/manifest/hls_variant/* and /api/manifest/hls_playlist/* ---

constexpr const char* kVariant =
    "#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=1280x720\n"
    "https://www.youtube.com/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8\n";
// The segment URL carries its parameters as pairs of path segments, such as itag/95 and sq/3,
// which the rewriting test expects to find again as a query.
constexpr const char* kMedia =
    "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:5.0,\n"
    "https://r4---sn-ab.googlevideo.com/videoplayback/id/x.1/itag/95/sq/3/hls_chunk_host/r4---sn-ab/file/seg.ts\n";

class HlsRoutes : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    // The order of the checks matters: paths with /unknown/ or broken/ also start with the general
    // playlist prefix, so they would get a good playlist if that check came first.
    start_platform([this](const Recorded& r) {
      if (r.target.find("/unknown/") != std::string::npos) return Reply{answer("none", {}, 404)};
      if (r.target.starts_with("/api/manifest/hls_variant/")) return Reply{answer(kVariant)};
      if (r.target.starts_with("/api/manifest/hls_playlist/broken/")) return Reply{answer(broken_)};
      if (r.target.starts_with("/api/manifest/hls_playlist/")) return Reply{answer(kMedia)};
      return Reply{answer("none", {}, 404)};
    });
  }
  // Compared with the good playlist, this segment URL lacks the id, sq and hls_chunk_host pairs.
  std::string broken_ = "#EXTM3U\nhttps://r1---a.googlevideo.com/videoplayback/itag/95/file/seg.ts\n";
};

TEST_F(HlsRoutes, WithoutLocalBothPlaylistsComeByteForByteAndTheQueryStaysHere) {
  // Each path is paired with the text the platform gives for it, so both relays go through the
  // same checks.
  for (const auto& [path, text] : {std::pair{"/api/manifest/hls_variant/id/x.1/file/index.m3u8", kVariant},
                                   std::pair{"/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8", kMedia}}) {
    // An explicit local=false counts as no local at all, so nothing may be rewritten.
    const HttpTest::Reply reply = request("GET", std::string(path) + "?local=false&region=DE");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, text);
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/x-mpegURL");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
    // The platform must see the bare path: neither local nor region is forwarded.
    EXPECT_EQ(platform().requests().back().target, path);
  }
}

TEST_F(HlsRoutes, WithLocalTheVariantLeadsBackHere) {
  // A base URL makes the rewritten playlist address absolute. The fixture clears the setting
  // again, so it does not leak into the next test.
  route_services().public_base_url = "https://nimbrel.test";
  const HttpTest::Reply reply = request("GET", "/api/manifest/hls_variant/id/x.1/file/index.m3u8?local=true");
  EXPECT_EQ(reply.status, 200);
  // The host is replaced and local=true added to the inner playlist's address; without that
  // parameter the player would next receive a playlist with direct segment URLs.
  EXPECT_EQ(reply.body,
            "#EXTM3U\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=1280x720\n"
            "https://nimbrel.test/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8?local=true\n");
}

TEST_F(HlsRoutes, WithLocalTheSegmentsGoThroughThePlaybackProxy) {
  const HttpTest::Reply reply = request("GET", "/api/manifest/hls_playlist/id/x.1/itag/95/file/index.m3u8?local=true");
  EXPECT_EQ(reply.status, 200);
  // The path pairs become query parameters in their old order: id/x.1/itag/95/sq/3 turns into
  // id=x.1&itag=95&sq=3. After them come fvip and the original host, and the address stays
  // relative because no base URL is set.
  EXPECT_EQ(reply.body,
            "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:5.0,\n"
            "/videoplayback?id=x.1&itag=95&sq=3&hls_chunk_host=r4---sn-ab&file=seg.ts&fvip=4"
            "&host=r4---sn-ab.googlevideo.com\n");
}

TEST_F(HlsRoutes, APlatformRefusalEndsWithItsStatusAndNoBody) {
  // The refusal has to win over the rewriting that local=true asks for, so no empty or partial
  // playlist comes back with a 200.
  const HttpTest::Reply reply = request("GET", "/api/manifest/hls_playlist/unknown/index.m3u8?local=true");
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.body, "");
}

TEST_F(HlsRoutes, AnUnreadableSegmentUrlFailsTheWholePlaylist) {
  const HttpTest::Reply reply = request("GET", "/api/manifest/hls_playlist/broken/index.m3u8?local=true");
  EXPECT_EQ(reply.status, 500);
  // Neither the original nor a half-rewritten segment address may appear in the error reply.
  EXPECT_EQ(reply.body.find("videoplayback"), std::string::npos);
}

}  // namespace
