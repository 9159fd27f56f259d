/*
 * Sends client requests for /videoplayback through the server to the fake media host and checks
 * both sides: the answer the client got, as a Relayed, and the requests the fake recorded. In the
 * usual path the server first probes with HEAD, which settles the host, and then fetches the body
 * with ranged GETs of at most 10,485,760 bytes, joined into one answer. A test therefore registers
 * its resource first, sends the request, and only then reads upstream_ranges, count or requests.
 * Bodies are compared with FakeMedia::pattern(first, length), the resource's bytes from that
 * offset on.
 */
#include "server/web/media/video_playback.hpp"

#include "tests/server/web/media/origin_headers.hpp"
#include "tests/server/web/media/playback_fixture.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace PlaybackTest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Two full chunks of 10,485,760 bytes and a third of 4,028,480, so a whole fetch takes three GETs.
constexpr std::uint64_t kBig = 25'000'000;

// extra is pasted in unescaped before the host item, so it has to start with "&" when it is not
// empty.
std::string target_for(const std::string& id, const std::string& host, const std::string& extra = {}) {
  return "/videoplayback?id=" + id + "&itag=22" + extra + "&host=" + host;
}

class VideoPlaybackTest : public PlaybackFixture {};

TEST_F(VideoPlaybackTest, WholeResourceInThreeRangedRequestsOnOneConnection) {
  media_.add_resource("big", TestSupport::media_resource(kBig));
  const Relayed got = request(target_for("big", media_host()));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.header("Content-Length"), "25000000");
  // The upstream answers ranges, but the client asked for none, so it must see a plain 200 without
  // a trace of them.
  EXPECT_FALSE(got.header("Content-Range"));
  ASSERT_TRUE(got.complete);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 25 MB strings on a mismatch.
  EXPECT_TRUE(got.body == FakeMedia::pattern(0, kBig)) << "the body differs from the resource";
  EXPECT_THAT(upstream_ranges("HEAD"), ElementsAre("bytes=0-640"));
  // The last range stops at 24999999, not at a full chunk's 31457279: by then the total size is
  // known.
  EXPECT_THAT(upstream_ranges("GET"),
              ElementsAre("bytes=0-10485759", "bytes=10485760-20971519", "bytes=20971520-24999999"));
  // The HEAD probe and the three GETs share this connection.
  EXPECT_EQ(media_.connections(), 1u);
  for (const auto& r : media_.requests()) {
    EXPECT_EQ(r.connection, 1u);
    EXPECT_EQ(r.host, media_host());
    // The upstream query is the client's without host and region.
    EXPECT_EQ(r.target, "/videoplayback?id=big&itag=22");
  }
}

TEST_F(VideoPlaybackTest, ResourceOfOneChunkTakesOneRequest) {
  // Exactly one chunk: the last byte is 10485759, so a second request starting at 10485760 would
  // ask for nothing.
  media_.add_resource("one", TestSupport::media_resource(10'485'760));
  const Relayed got = request(target_for("one", media_host()));
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  EXPECT_THAT(upstream_ranges("GET"), ElementsAre("bytes=0-10485759"));
}

// One client range and its expected outcome. first and length give the slice of the resource the
// client must receive; upstream lists the Range of each GET that fetches it.
struct RangeCase {
  std::string name;
  std::uint64_t size;
  std::string range;
  int status;
  std::string content_range;
  std::uint64_t first;
  std::uint64_t length;
  std::vector<std::string> upstream;
};

// The parameter comes in through WithParamInterface because PlaybackFixture is already a test
// fixture; TestWithParam would bring in a second Test base.
class ClientRangeTest : public PlaybackFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ClientRangeTest, AnswersTheRangeWithItsHeaders) {
  const RangeCase& c = GetParam();
  media_.add_resource("r", TestSupport::media_resource(c.size));
  const Relayed got = request(target_for("r", media_host()), "Range: " + c.range + "\r\n");
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.header("Content-Range"), c.content_range);
  EXPECT_EQ(got.header("Content-Length"), std::to_string(c.length));
  // An assertion, since comparing the bytes of a broken-off body would only add noise.
  ASSERT_TRUE(got.complete);
  EXPECT_TRUE(got.body == FakeMedia::pattern(c.first, c.length));
  EXPECT_THAT(upstream_ranges("GET"), ElementsAreArray(c.upstream));
  // The client named a range: the probe asks for it, not for the probe range.
  EXPECT_THAT(upstream_ranges("HEAD"), ElementsAre(c.range));
}

// Chunks are counted from the start of the client's range, not from multiples of the chunk size.
// So "open" asks upstream for 500 to 500 + 10485760 - 1 = 10486259, although the resource ends at
// 29999, and the reply is cut to the real size. "across_a_chunk_edge" passes offset 10485760 but
// is only 1,000,001 bytes long, so one GET is enough.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ClientRangeTest,
    ::testing::Values(
        RangeCase{"closed", kBig, "bytes=100-199", 206, "bytes 100-199/25000000", 100, 100, {"bytes=100-199"}},
        RangeCase{"open", 30'000, "bytes=500-", 206, "bytes 500-29999/30000", 500, 29'500, {"bytes=500-10486259"}},
        RangeCase{"open_over_chunks",
                  kBig,
                  "bytes=20000000-",
                  206,
                  "bytes 20000000-24999999/25000000",
                  20'000'000,
                  5'000'000,
                  {"bytes=20000000-30485759"}},
        // An end past the resource ends with the resource.
        RangeCase{"end_beyond_total", 1000, "bytes=0-99999999", 206, "bytes 0-999/1000", 0, 1000, {"bytes=0-10485759"}},
        RangeCase{"across_a_chunk_edge",
                  kBig,
                  "bytes=10000000-11000000",
                  206,
                  "bytes 10000000-11000000/25000000",
                  10'000'000,
                  1'000'001,
                  {"bytes=10000000-11000000"}}),
    [](const auto& info) { return info.param.name; });

struct ProbeCase {
  std::string name;
  std::string extra_query;
  std::string probe_range;
};

class ProbeRangeTest : public PlaybackFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeRangeTest, OnlyTheProbeCarriesTheProbeRange) {
  media_.add_resource("p", TestSupport::media_resource(5000));
  const Relayed got = request(target_for("p", media_host(), GetParam().extra_query));
  EXPECT_EQ(got.status, 200);
  EXPECT_THAT(upstream_ranges("HEAD"), ElementsAre(GetParam().probe_range));
  // The same first chunk in every case: a range item in the query shapes the probe but does not
  // shift or shorten the body's fetch.
  EXPECT_THAT(upstream_ranges("GET"), ElementsAre("bytes=0-10485759"));
}

INSTANTIATE_TEST_SUITE_P(Probes, ProbeRangeTest,
                         ::testing::Values(ProbeCase{"default", "", "bytes=0-640"},
                                           ProbeCase{"range_item", "&range=0-99", "bytes=0-99"},
                                           ProbeCase{"sq_item", "&sq=5", "<none>"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(VideoPlaybackTest, MirrorFallbackTakesMirrorsFromTheEnd) {
  media_.add_host("r3---a.googlevideo.com");
  // Taken again after add_host, so that the new host is among the names that lead to the fake.
  overrides_ = media_.host_overrides();
  media_.add_resource("m", TestSupport::media_resource(3000));
  // Without a host item the server builds the name itself from fvip and the last mirror in mn,
  // here r7---b.
  const Relayed got = request("/videoplayback?id=m&mn=a,b&fvip=7");
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  // r7---b does not resolve; r3---a (mirror number 3 after a failure) answers.
  EXPECT_THAT(looked_up(), ElementsAre("r7---b.googlevideo.com"));
  for (const auto& r : media_.requests()) EXPECT_EQ(r.host, "r3---a.googlevideo.com");
  // The HEAD probe and one GET, both at the mirror that answered; the failed attempt never reached
  // the fake.
  EXPECT_EQ(media_.count("/videoplayback"), 2u);
}

TEST_F(VideoPlaybackTest, MirrorFallbackRunsOutAfterFiveAttempts) {
  const Relayed got = request("/videoplayback?id=m&mn=a,b&fvip=7");
  EXPECT_EQ(got.status, 502);
  EXPECT_EQ(got.body, "");
  // The first attempt uses fvip 7 and mirror b; after a failure the number becomes 3. Mirror a is
  // next, and with the list used up the remaining three attempts have an empty mirror name, which
  // makes five in all.
  EXPECT_THAT(looked_up(), ElementsAre("r7---b.googlevideo.com", "r3---a.googlevideo.com", "r3---.googlevideo.com",
                                       "r3---.googlevideo.com", "r3---.googlevideo.com"));
}

TEST_F(VideoPlaybackTest, ProbeFollowsRedirectsAcrossMediaHosts) {
  media_.add_resource("hop", TestSupport::media_resource(2000, [](TestSupport::MediaResource& r) {
                        // The probe at host 0 is sent on to host 1 and from there to host 2.
                        r.redirect_chain = {media_host(1), media_host(2)};
                      }));
  const Relayed got = request(target_for("hop", media_host()) + "&region=DE");
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  const auto requests = media_.requests();
  // Three probes, one at each host, and a single GET. The assertion also guards the indexing
  // below.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].host, media_host());
  EXPECT_EQ(requests[1].host, media_host(1));
  EXPECT_EQ(requests[2].host, media_host(2));
  EXPECT_EQ(requests[3].method, "GET");
  // The GET goes straight to the last host, so the redirects are walked once and not again for the
  // body.
  EXPECT_EQ(requests[3].host, media_host(2));
  // Each hop names its host in the query and keeps the region.
  EXPECT_EQ(requests[3].target,
            "/videoplayback?id=hop&itag=22&host=" + media_host(1) + "&region=DE&host=" + media_host(2) + "&region=DE");
}

// When Location has no query, the host item must be attached with "?" instead of "&". The client's
// id and itag are not carried over, because the new target is built from Location.
TEST_F(VideoPlaybackTest, ProbeRedirectWithoutQueryGetsOne) {
  const std::string first = media_host(0);
  const std::string second = media_host(1);
  // Captures by value, so the handler holds its own copies of both host names.
  media_.add_path("/videoplayback", [=](const FakeMedia::Request& r) {
    if (r.host == first)
      return FakeMedia::Answer{302, {{"Location", "https://" + second + "/videoplayback"}}, "", false};
    return FakeMedia::Answer{206, {{"Content-Range", "bytes 0-9/10"}}, "0123456789", false};
  });
  const Relayed got = request(target_for("x", first));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "0123456789");
  const auto requests = media_.requests();
  // Guards the access to requests[1], the probe after the redirect.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/videoplayback?host=" + second);
}

TEST_F(VideoPlaybackTest, HeadAsksForNoBody) {
  media_.add_resource("h", TestSupport::media_resource(kBig));
  const Relayed got = request(target_for("h", media_host()), "", "HEAD");
  EXPECT_EQ(got.status, 200);
  // The size of the whole resource, though the second upstream HEAD asked only for the first
  // chunk.
  EXPECT_EQ(got.header("Content-Length"), "25000000");
  EXPECT_EQ(media_.count("/videoplayback"), 2u);
  EXPECT_THAT(upstream_ranges("GET"), ElementsAre());
  // After the usual probe, the request for the first chunk goes out with the client's own method,
  // so no body is fetched from upstream.
  EXPECT_THAT(upstream_ranges("HEAD"), ElementsAre("bytes=0-640", "bytes=0-10485759"));
}

// The chunk relay and the live segment relay pass the upstream's content headers on, and none
// that belongs to this server's origin.
class PassedHeadersTest : public PlaybackFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(PassedHeadersTest, NoneThatBelongsToTheOrigin) {
  // The resource carries both header groups at once, so one answer shows that the content headers
  // pass and the origin headers do not.
  media_.add_resource("w", TestSupport::media_resource(100, [](TestSupport::MediaResource& r) {
                        r.headers = MediaTest::joined({MediaTest::kOriginHeaders, MediaTest::kContentHeaders});
                      }));
  const Relayed got = request(target_for("w", media_host(), GetParam()), "Range: bytes=10-19\r\n");
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(got.body, FakeMedia::pattern(10, 10));
  EXPECT_EQ(got.header("Content-Type"), "video/mp4");
  EXPECT_EQ(got.header("Content-Range"), "bytes 10-19/100");
  EXPECT_EQ(got.header("Access-Control-Allow-Origin"), "*");
  // An empty list means that no content header got lost; the next check is the reverse, that none
  // of the origin headers came through.
  EXPECT_EQ(MediaTest::missing_content(got.headers), MediaTest::HeaderList{});
  EXPECT_EQ(MediaTest::passed_on(got.headers, MediaTest::kOriginHeaders), MediaTest::HeaderList{});
  // These names must be absent altogether, whatever their value.
  for (const char* name : {"Set-Cookie", "Access-Control-Allow-Credentials", "Server", "Alt-Svc"})
    EXPECT_FALSE(got.header(name)) << name;
}

// The parameter is the extra query that selects the relay. It cannot serve as the test name
// itself, since GoogleTest wants non-empty names of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, PassedHeadersTest, ::testing::Values("", "&file=seg.ts"),
                         [](const auto& info) { return info.param.empty() ? "chunks" : "live_segment"; });

TEST_F(VideoPlaybackTest, TitleMakesADownload) {
  media_.add_resource("t", TestSupport::media_resource(100));
  const Relayed got = request(target_for("t", media_host(), "&title=My+clip"));
  // The "+" in the query is read as a space, and the space is then written as %20 in both filename
  // forms.
  EXPECT_EQ(got.header("Content-Disposition"), "attachment; filename=\"My%20clip\"; filename*=UTF-8''My%20clip");
}

TEST_F(VideoPlaybackTest, StatisticsCountProbedRequests) {
  media_.add_resource("s", TestSupport::media_resource(100));
  // Counters are compared with values read beforehand, so the test does not depend on where they
  // start.
  const std::int64_t total = counter("totalRequests");
  const std::int64_t successful = counter("successfulRequests");
  request(target_for("s", media_host()));
  EXPECT_EQ(counter("totalRequests"), total + 1);
  EXPECT_EQ(counter("successfulRequests"), successful + 1);
  // A probe answered 404 counts only as a request.
  request(target_for("missing", media_host()));
  EXPECT_EQ(counter("totalRequests"), total + 2);
  EXPECT_EQ(counter("successfulRequests"), successful + 1);
  // A host refused by the check counts nothing.
  request(target_for("s", "evil.example"));
  EXPECT_EQ(counter("totalRequests"), total + 2);
  // A switch refusing the request still counts it both ways.
  Pavona::CONFIG().disable_proxy = std::vector<std::string>{"dash"};
  EXPECT_EQ(request(target_for("s", media_host())).status, 403);
  // Three counted requests so far: the first one, the missing id and the one refused by the
  // switch. The refused host is not among them.
  EXPECT_EQ(counter("totalRequests"), total + 3);
  EXPECT_EQ(counter("successfulRequests"), successful + 2);
}

// Cases where the upstream or the client misbehaves.
struct HardenedCase {
  std::string name;
  TestSupport::MediaResource resource;
  std::string target;  // "{host}" stands for the first media host
  std::string extra_headers;
  int status;
  // Whether the answer's body is as long as its framing says: false means the server broke
  // the connection off.
  bool complete;
  // For relayed bodies: the resource's first bytes, exactly these many when complete, at most
  // these many otherwise. None for the server's own answers (error pages, empty bodies).
  std::optional<std::uint64_t> resource_bytes;
  // HEAD probes and GETs together, including repeats after a reset; 0 means the request was
  // refused, or failed, before anything reached the fake.
  std::size_t upstream_requests;
};

class HardenedTest : public PlaybackFixture, public ::testing::WithParamInterface<HardenedCase> {};

TEST_P(HardenedTest, NeverRelaysAForeignOrShortBodyAsWhole) {
  const HardenedCase& c = GetParam();
  media_.add_resource("x", c.resource);
  std::string target = c.target;
  // Replaces the one placeholder, six characters long. Cases that name a host of their own have
  // none and go through unchanged.
  if (auto at = target.find("{host}"); at != std::string::npos) target.replace(at, 6, media_host());
  const Relayed got = request(target, c.extra_headers);
  EXPECT_EQ(got.status, c.status);
  EXPECT_EQ(got.complete, c.complete);
  if (c.resource_bytes) {
    if (c.complete) {
      EXPECT_EQ(got.body.size(), *c.resource_bytes);
    } else {
      // How much arrives before the connection breaks can vary, so only the upper limit is fixed.
      EXPECT_LE(got.body.size(), *c.resource_bytes);
    }
    // Compares as many bytes as arrived, so a broken-off body must still be a correct beginning of
    // the resource.
    EXPECT_TRUE(got.body == FakeMedia::pattern(0, got.body.size())) << "the body is not the resource's";
  } else if (c.status != 400) {
    // A 400 is left out of this check because it may carry an error page; the 416 and 502 answers
    // must be empty.
    EXPECT_EQ(got.body, "");
  }
  EXPECT_EQ(media_.count("/videoplayback"), c.upstream_requests);
}

// The status is already sent when a later chunk fails, so those cases keep 200 and show the
// failure by breaking off: probe, first chunk and the bad second GET make 3 requests. With chunked
// upstream bodies the total is not known in advance: 20,971,520 bytes are exactly two chunks, and
// a third GET is needed to find the end, 4 requests with the probe. Ranges that are malformed,
// reversed or too large get 416 with no upstream request. A start at the largest int64 would
// overflow as soon as a chunk length were added; 1125899906842625 is 2^50 + 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardenedTest,
    ::testing::Values(
        HardenedCase{"foreign_host", TestSupport::media_resource(10), "/videoplayback?id=x&host=evil.example", "", 400,
                     true, std::nullopt, 0},
        HardenedCase{"host_containing_a_media_host", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host=evil.example%2Fr1---sn-fake1.googlevideo.com", "", 400, true,
                     std::nullopt, 0},
        HardenedCase{"later_chunk_500",
                     TestSupport::media_resource(kBig, [](TestSupport::MediaResource& r) { r.later_status = 500; }),
                     "/videoplayback?id=x&host={host}", "", 200, false, 10'485'760, 3},
        HardenedCase{"later_chunk_other_start",
                     TestSupport::media_resource(kBig, [](TestSupport::MediaResource& r) { r.later_shift = 7; }),
                     "/videoplayback?id=x&host={host}", "", 200, false, 10'485'760, 3},
        HardenedCase{"reset_mid_body",
                     TestSupport::media_resource(kBig,
                                                 [](TestSupport::MediaResource& r) {
                                                   // One reset falls in the first chunk and one in the
                                                   // second. Each costs one more GET that carries on
                                                   // where the body stopped: the probe, three chunks
                                                   // and two repeats make 6, and the client still gets
                                                   // every byte.
                                                   r.reset_at = {5'000'000, 15'000'000};
                                                 }),
                     "/videoplayback?id=x&host={host}", "", 200, true, kBig, 6},
        HardenedCase{"resets_beyond_the_limit",
                     TestSupport::media_resource(kBig,
                                                 [](TestSupport::MediaResource& r) {
                                                   // All four resets fall in the first chunk. Probe,
                                                   // first GET and three repeats make 5 requests; the
                                                   // fourth reset is not retried, so the client has at
                                                   // most 4,000,000 bytes when the answer breaks off.
                                                   r.reset_at = {1'000'000, 2'000'000, 3'000'000, 4'000'000};
                                                 }),
                     "/videoplayback?id=x&host={host}", "", 200, false, 4'000'000, 5},
        HardenedCase{"chunked_without_length",
                     TestSupport::media_resource(kBig, [](TestSupport::MediaResource& r) { r.chunked = true; }),
                     "/videoplayback?id=x&host={host}", "", 200, true, kBig, 4},
        HardenedCase{"chunked_ending_on_a_chunk_edge",
                     TestSupport::media_resource(20'971'520, [](TestSupport::MediaResource& r) { r.chunked = true; }),
                     "/videoplayback?id=x&host={host}", "", 200, true, 20'971'520, 4},
        HardenedCase{"malformed_client_range", TestSupport::media_resource(10), "/videoplayback?id=x&host={host}",
                     "Range: bytes=abc\r\n", 416, true, std::nullopt, 0},
        HardenedCase{"client_range_end_before_start", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host={host}", "Range: bytes=9-3\r\n", 416, true, std::nullopt, 0},
        HardenedCase{"client_range_start_at_the_largest_int64", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host={host}", "Range: bytes=9223372036854775807-\r\n", 416, true,
                     std::nullopt, 0},
        HardenedCase{"client_range_end_past_the_bound", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host={host}", "Range: bytes=0-1125899906842625\r\n", 416, true, std::nullopt,
                     0},
        HardenedCase{"probe_range_past_the_bound", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host={host}&range=1125899906842625-", "", 416, true, std::nullopt, 0},
        HardenedCase{
            "probe_redirect_to_foreign_host",
            TestSupport::media_resource(10, [](TestSupport::MediaResource& r) { r.redirect_chain = {"evil.example"}; }),
            "/videoplayback?id=x&host={host}", "", 502, true, std::nullopt, 1},
        HardenedCase{"unreachable_host", TestSupport::media_resource(10),
                     "/videoplayback?id=x&host=r9---sn-gone.googlevideo.com", "", 502, true, std::nullopt, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace PlaybackTest
