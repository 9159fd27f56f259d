/*
 * Runs the server's image routes against a fake image host and checks both ends of the relay: the
 * requests that reached the upstream and the reply the client got. One fake serves the whole run,
 * and host overrides lead the client pools to it instead of the real hosts. The route fixture
 * builds new pools, points them at the fake and clears its log, so what a case counts is its own.
 * A case fetches through the running server first and reads the fake's log afterwards. Whoever
 * points the pools elsewhere has to point them back.
 */
#include "server/web/media/images.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/iequals.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/routing/route_table.hpp"
#include "server/web/media/image_paths.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/server/web/media/origin_headers.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/process/free_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using HttpTest::Reply;
using Pavona::Core::Task;
using TestSupport::FakeMedia;

// Thumbnails that exist upstream, by video id; every other name is a 404 with a page.
const std::map<std::string, std::set<std::string>>& existing_thumbnails() {
  // The ids are chosen by where the search for a fallback ends: partway, at the last name, at the
  // first, or nowhere. Names match by exact letter case, so "MAXRES.jpg" needs an entry of its
  // own. An id with an empty set gives the same 404 as an unknown id.
  static const std::map<std::string, std::set<std::string>> names = {
      {"hqonly00000", {"hqdefault.jpg"}},
      {"nothing0000", {}},
      {"lastonly000", {"3.jpg"}},
      {"abcdefghijk", {"maxres.jpg", "hqdefault.jpg", "MAXRES.jpg"}},
  };
  return names;
}

// The path is part of the body, so a test can tell from the bytes alone which upstream path was
// served.
std::string image_bytes(const std::string& path) { return "\xff\xd8\xff image of " + path; }

// The quotes belong to the value, as in an ETag header, and If-None-Match is compared with it
// verbatim.
constexpr const char* kEtag = "\"thumb-1\"";
// Not a gzip stream the test decodes: the point is that these bytes arrive untouched.
constexpr char kCodedBytes[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03 coded \x00\x01";
// The length is given because the bytes hold zeros: built from the pointer alone, the string would
// end after three bytes. The subtraction leaves out the literal's own terminator.
const std::string kCodedBody(kCodedBytes, sizeof kCodedBytes - 1);

// Has both a type and a body, so that a relayed 404 can be told from one whose body was dropped.
FakeMedia::Answer not_found() {
  FakeMedia::Answer answer;
  answer.status = 404;
  answer.headers = {{"Content-Type", "text/html"}};
  answer.body = "<html>no such image</html>";
  return answer;
}

FakeMedia::Answer thumbnail(const FakeMedia::Request& request) {
  // Needs a path that starts with "/vi/", which the route pattern ensures.
  // "/vi/hqonly00000/hqdefault.jpg" becomes the id "hqonly00000" and the name "hqdefault.jpg".
  const std::string rest = request.path.substr(4);  // after "/vi/"
  const std::size_t slash = rest.find('/');
  const auto found = existing_thumbnails().find(rest.substr(0, slash));
  // The order matters: the slash is checked before the name behind it is cut out, and the id
  // before its set is read. With no slash, slash + 1 would wrap to 0 and take the whole rest as
  // the name.
  if (slash == std::string::npos || found == existing_thumbnails().end() ||
      !found->second.contains(rest.substr(slash + 1)))
    return not_found();
  FakeMedia::Answer answer;
  answer.headers = {{"Content-Type", "image/jpeg"}, {"ETag", kEtag}, {"Cache-Control", "max-age=7200"}};
  // The headers are set before this, so a 304 still carries the ETag and Cache-Control, but no
  // body. A request without the header compares unequal and gets the image.
  if (request.header("If-None-Match") == kEtag) {
    answer.status = 304;
    return answer;
  }
  answer.body = image_bytes(request.path);
  return answer;
}

FakeMedia::Answer image(const FakeMedia::Request& request) {
  FakeMedia::Answer answer;
  answer.headers = {{"Content-Type", "image/webp"}};
  answer.body = image_bytes(request.path);
  return answer;
}

// An answer full of headers that must not reach the client, beside some that must.
FakeMedia::Answer noisy(const FakeMedia::Request& request) {
  // Taken for its body; the headers are replaced as a whole, so the type becomes image/jpeg.
  // Connection names X-Private, which makes that header hop-by-hop too, so a relay has to read the
  // list and not just drop a fixed set.
  FakeMedia::Answer answer = image(request);
  answer.headers = MediaTest::joined({{{"Content-Type", "image/jpeg"},
                                       {"Timing-Allow-Origin", "*"},
                                       {"Cross-Origin-Resource-Policy", "cross-origin"},
                                       {"Connection", "keep-alive, X-Private"},
                                       {"X-Private", "secret"},
                                       {"Keep-Alive", "timeout=5"},
                                       {"Upgrade", "h2c"},
                                       {"Proxy-Authenticate", "Basic"},
                                       MediaTest::kForeignLocation},
                                      MediaTest::kOriginHeaders,
                                      MediaTest::kContentHeaders});
  return answer;
}

// Answers with the coded body whatever the request accepts; the test looks at the forwarded
// Accept-Encoding separately.
FakeMedia::Answer coded(const FakeMedia::Request&) {
  FakeMedia::Answer answer;
  answer.headers = {{"Content-Type", "image/png"}, {"Content-Encoding", "gzip"}, {"Vary", "Accept-Encoding"}};
  answer.body = kCodedBody;
  return answer;
}

FakeMedia::Answer chunked(const FakeMedia::Request& request) {
  FakeMedia::Answer answer = image(request);
  answer.chunked = true;
  return answer;
}

// The content follows from the offset, so a body that was cut short can still be checked against
// pattern(0, size).
FakeMedia::Answer big(const FakeMedia::Request&) {
  FakeMedia::Answer answer;
  answer.headers = {{"Content-Type", "image/png"}};
  answer.body = FakeMedia::pattern(0, 300'000);
  return answer;
}

// What the path names: "/pl_c/typed/..." answers the query's "type" as its Content-Type, "/pl_c/aged/..." the
// query's "cc" as its Cache-Control, beside a link and a download name.
FakeMedia::Answer typed(const FakeMedia::Request& request) {
  FakeMedia::Answer answer = image(request);
  answer.headers = {{"Content-Type", request.query("type").value_or("")}};
  // With an empty or missing "type" the header is left out altogether, which is a different case
  // from sending it with an empty value.
  if (answer.headers[0].second.empty()) answer.headers.clear();
  return answer;
}

FakeMedia::Answer aged(const FakeMedia::Request& request) {
  FakeMedia::Answer answer = image(request);
  answer.headers = {{"Content-Type", "image/jpeg"},
                    {"Cache-Control", request.query("cc").value_or("")},
                    {"Link", "<https://evil.example/x.js>; rel=preload; as=script"},
                    {"Content-Disposition", "attachment; filename=\"x.html\""}};
  return answer;
}

// 8,388,608 bytes. The oversized answer is one byte longer and is expected to be refused, so this
// has to rise along with the server's own bound.
constexpr std::size_t kLargestImage = std::size_t{8} * 1024 * 1024;

FakeMedia::Answer oversized(const FakeMedia::Request&) {
  FakeMedia::Answer answer;
  answer.headers = {{"Content-Type", "image/png"}};
  answer.body = FakeMedia::pattern(0, kLargestImage + 1);
  return answer;
}

FakeMedia::Answer status_only(int status) {
  FakeMedia::Answer answer;
  answer.status = status;
  return answer;
}

// The fake media host with the image paths, and the server's pools pointed at it, for the
// whole suite.
class ImageHosts : public ::testing::Environment {
 public:
  // Further hosts and paths belong before the overrides are taken and the pools are pointed at
  // them.
  void SetUp() override {
    media = std::make_unique<FakeMedia>();
    media->add_host(std::string(Pavona::Addresses::kPlatformWebHost));
    media->add_host("i5.ytimg.com");
    media->add_path("/vi/*", thumbnail);
    media->add_path("/sb/*", image);
    media->add_path("/ytc/*", image);
    media->add_path("/noisy", noisy);
    media->add_path("/coded", coded);
    media->add_path("/chunked", chunked);
    media->add_path("/cut-early", image);
    // Breaks off before the first body byte, while the client can still be given another status.
    // The later cut comes after 100,000 of 300,000 bytes, when the reply is already under way.
    media->cut_body("/cut-early", 0);
    media->add_path("/cut-late", big);
    media->cut_body("/cut-late", 100'000);
    media->add_path("/oversized", oversized);
    // The same bytes without an announced length, so that the size shows only while the body is
    // being read.
    media->add_path("/oversized-chunked", [](const FakeMedia::Request& request) {
      FakeMedia::Answer answer = oversized(request);
      answer.chunked = true;
      return answer;
    });
    media->add_path("/empty", [](const FakeMedia::Request&) { return status_only(204); });
    media->add_path("/moved", [](const FakeMedia::Request&) {
      FakeMedia::Answer answer = status_only(302);
      answer.headers = {{"Location", "https://yt3.ggpht.com/elsewhere"}};
      answer.body = "moved";
      return answer;
    });
    media->add_path("/s_p/*", [](const FakeMedia::Request&) { return not_found(); });
    media->add_path("/pl_c/*", image);
    media->add_path("/tvfilm_banner/*", image);
    media->add_path("/yts/img/*", [](const FakeMedia::Request&) { return not_found(); });
    // After "/pl_c/*", which they narrow: the cover route keeps the query the cases choose by.
    media->add_path("/pl_c/typed/*", typed);
    media->add_path("/pl_c/aged/*", aged);
    overrides = std::make_unique<Pavona::Net::HostOverrides>(media->host_overrides());
    Pavona::set_config(Pavona::Config{});
    point_pools_at(overrides.get());
  }
  // The pools are turned away from the fake before it is destroyed, so that they do not keep
  // aiming at a host that is gone.
  void TearDown() override {
    point_pools_at(nullptr);
    media.reset();
  }

  // Fresh image subdomain pools (no connection left from earlier cases) that reach hosts
  // through `where`.
  static void point_pools_at(const Pavona::Net::HostOverrides* where) {
    // Forgetting the old pools matters because they may hold connections opened under the previous
    // setting, which would go on reaching the previous host.
    Pavona::YtBackend::forget_image_subdomain_pools();
    // The overrides and the resolver are switched together: null brings back a default-constructed
    // resolver along with no overrides. The pointer is not owned here, so the caller keeps the
    // overrides alive for as long as they are in use.
    Pavona::YtBackend::set_client_resolution(where,
                                             where ? FakeMedia::failing_resolver() : Pavona::HttpClient::Resolver{});
  }

  // Static because GoogleTest owns the environment object, while the fixtures need the fake
  // without holding an instance.
  static inline std::unique_ptr<FakeMedia> media;
  static inline std::unique_ptr<Pavona::Net::HostOverrides> overrides;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes the object; the variable exists to make the call happen.
const auto* const kImageHosts = ::testing::AddGlobalTestEnvironment(new ImageHosts);

struct Upstream {
  std::string method;
  std::string host;
  std::string target;
};

class ImageRoutes : public HttpTest::ServerTest {
 protected:
  // The services are filled in before the routes are registered. The pools are pointed at the fake
  // again because an earlier case may have left connections behind, and the log is cleared last so
  // that request and connection counts begin at zero.
  ImageRoutes() {
    services_.image_pool = &image_pool_;
    services_.platform_pool = &platform_pool_;
    server_.settings().services = &services_;
    Pavona::Routing::register_all(server_, Pavona::Config{});
    ImageHosts::point_pools_at(ImageHosts::overrides.get());
    ImageHosts::media->clear_log();
  }

  // Takes extra headers as raw lines that each end in CRLF. The coroutine writes to a local by
  // reference, so this relies on serve returning only after the fetch is done.
  Reply ask(const std::string& method, const std::string& target, const std::string& headers = {}) {
    Reply reply;
    serve([&](int port) -> Task<void> { reply = co_await HttpTest::fetch(port, method, target, headers); });
    return reply;
  }

  // Copies out of the log, in order of arrival, so the result does not change with later requests.
  static std::vector<Upstream> upstream() {
    std::vector<Upstream> out;
    for (const auto& r : ImageHosts::media->requests()) out.push_back({r.method, r.host, r.target});
    return out;
  }
  // The host and target are joined without a space, as in "GET i.ytimg.com/pl_c/abc/x.jpg?q=1";
  // expected lines have to be written the same way.
  static std::vector<std::string> upstream_lines() {
    std::vector<std::string> out;
    for (const auto& r : upstream()) out.push_back(r.method + " " + r.host + r.target);
    return out;
  }

  // The avatar host's and the web host's pools, fresh for each case; their clients connect
  // through the hosts that the pools are pointed at when they are first borrowed.
  Pavona::YtBackend::YoutubeConnectionPool image_pool_ = Pavona::YtBackend::make_image_client_pool(4);
  Pavona::YtBackend::YoutubeConnectionPool platform_pool_ = Pavona::YtBackend::make_platform_client_pool(4);
  Pavona::Process::Services services_;
};

// --- Which upstream requests a route makes ---

struct RouteCase {
  const char* name;
  std::string target;
  // Empty where the server has to refuse by itself, without contacting an image host.
  std::vector<std::string> want_upstream;  // "METHOD host target", in order
  int want_status;
  // May be true only in rows that expect an upstream request, since the expected body is worked
  // out from the last one logged.
  bool want_body;
};

void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class UpstreamRequests : public ImageRoutes, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(UpstreamRequests, GoToTheRightHostAndPathAndAreRelayed) {
  const RouteCase& c = GetParam();
  const Reply reply = ask("GET", c.target);
  EXPECT_EQ(upstream_lines(), c.want_upstream);
  EXPECT_EQ(reply.status, c.want_status);
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  if (c.want_body) {
    // The last request is the one whose body is relayed; those before it are HEAD probes. The path
    // has no query, and the fake builds its body from the same value.
    const auto last = ImageHosts::media->requests().back();
    EXPECT_EQ(reply.body, image_bytes(last.path));
  } else {
    EXPECT_EQ(reply.body, "");
  }
}

// Builds the expected log of a fallback search: probes HEAD lines in the order of the server's own
// name list, then one GET. The listed names lack the extension, while get includes it. With 4 and
// "hqdefault.jpg" that makes four HEAD lines and a GET of hqdefault.jpg. The count must not exceed
// the length of the list.
std::vector<std::string> probes_then(const std::string& id, std::size_t probes, const std::string& get) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < probes; ++i)
    lines.push_back("HEAD i.ytimg.com/vi/" + id + "/" + std::string(Pavona::Routes::Images::kThumbnailFallbacks[i]) +
                    ".jpg");
  lines.push_back("GET i.ytimg.com/vi/" + id + "/" + get);
  return lines;
}

// The rows also pin down how each route treats its query. Storyboards decode and encode it again,
// so "a%20b" becomes "a+b" and "$" becomes "%24", and without a query a bare "?" remains. Avatars
// drop it, and "/s_p/" passes it on as received, "%20" included. When no thumbnail exists, nine
// probes are followed by a GET of maxres.jpg, whose 404 reaches the client without its body.
// Storyboard authorities such as "i10" end in a 400 with nothing sent upstream.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpstreamRequests,
    ::testing::Values(
        RouteCase{"FallbackStopsAtTheFirstThatExists", "/vi/hqonly00000/maxres.jpg?x=1",
                  probes_then("hqonly00000", 4, "hqdefault.jpg"), 200, true},
        RouteCase{"FallbackReachesTheLastName", "/vi/lastonly000/maxres.jpg", probes_then("lastonly000", 9, "3.jpg"),
                  200, true},
        RouteCase{"FallbackFindsNothingAndAsksForMaxres", "/vi/nothing0000/maxres.jpg",
                  probes_then("nothing0000", 9, "maxres.jpg"), 404, false},
        RouteCase{"MaxresThatExistsIsTheFirstProbe", "/vi/abcdefghijk/maxres.jpg",
                  probes_then("abcdefghijk", 1, "maxres.jpg"), 200, true},
        RouteCase{"OtherLetterCaseIsNoFallback",
                  "/vi/abcdefghijk/MAXRES.jpg",
                  {"GET i.ytimg.com/vi/abcdefghijk/MAXRES.jpg"},
                  200,
                  true},
        RouteCase{"NamedThumbnailIsNoFallback",
                  "/vi/abcdefghijk/hqdefault.jpg",
                  {"GET i.ytimg.com/vi/abcdefghijk/hqdefault.jpg"},
                  200,
                  true},
        RouteCase{"ThumbnailParametersAreEscapedAgain",
                  "/vi/a%2F..%2Fb/x%0D%0Ay.jpg",
                  {"GET i.ytimg.com/vi/a%2F..%2Fb/x%0D%0Ay.jpg"},
                  404,
                  false},
        RouteCase{"StoryboardWithoutQuery",
                  "/sb/i/abcdefghijk/storyboard3_L1/M0.jpg",
                  {"GET i.ytimg.com/sb/abcdefghijk/storyboard3_L1/M0.jpg?"},
                  200,
                  true},
        RouteCase{"StoryboardQueryIsFormEncodedAgain",
                  "/sb/i9/abcdefghijk/storyboard3_L1/M0.jpg?sqp=a%20b&sigh=c$d",
                  {"GET i9.ytimg.com/sb/abcdefghijk/storyboard3_L1/M0.jpg?sqp=a+b&sigh=c%24d"},
                  200,
                  true},
        RouteCase{"StoryboardOfAnotherDigitSubdomain",
                  "/sb/i5/abcdefghijk/storyboard3_L2/M1.jpg?sigh=x",
                  {"GET i5.ytimg.com/sb/abcdefghijk/storyboard3_L2/M1.jpg?sigh=x"},
                  200,
                  true},
        RouteCase{"StoryboardLineBreakStaysEscaped",
                  "/sb/i/abc%0D%0AX:%20y/s/M0.jpg?a=%0A",
                  {"GET i.ytimg.com/sb/abc%0D%0AX:%20y/s/M0.jpg?a=%0A"},
                  200,
                  true},
        RouteCase{"StoryboardAuthorityOutsideTheServersForms", "/sb/i10/abc/s/M0.jpg", {}, 400, false},
        RouteCase{"StoryboardAuthorityNamingAnotherHost", "/sb/evil.example%2F/abc/s/M0.jpg", {}, 400, false},
        RouteCase{"StoryboardAuthorityWithAFragment", "/sb/i%23/abc/s/M0.jpg", {}, 400, false},
        RouteCase{
            "AvatarDropsTheQuery", "/ggpht/ytc/AbC=s88-c-k?x=1", {"GET yt3.ggpht.com/ytc/AbC=s88-c-k"}, 200, true},
        RouteCase{
            "AvatarPathStaysEncoded", "/ggpht/ytc/A%2Fb%20c=s88", {"GET yt3.ggpht.com/ytc/A%2Fb%20c=s88"}, 200, true},
        RouteCase{
            "SpPathAndQueryAsReceived", "/s_p/abc/x.jpg?a=%20b", {"GET i9.ytimg.com/s_p/abc/x.jpg?a=%20b"}, 404, false},
        RouteCase{"PlaylistCoverOnI", "/pl_c/abc/x.jpg?q=1", {"GET i.ytimg.com/pl_c/abc/x.jpg?q=1"}, 200, true},
        RouteCase{"FilmBannerOnI", "/tvfilm_banner/abc/x.jpg", {"GET i.ytimg.com/tvfilm_banner/abc/x.jpg"}, 200, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What the relay passes on ---

TEST_F(ImageRoutes, PlatformImageNotFoundKeepsItsBodyWhereOtherImagesLoseIt) {
  Reply yts;
  Reply sp;
  // Both fetches share one server run and the second waits for the first, which fixes the order of
  // the upstream lines compared below.
  serve([&](int port) -> Task<void> {
    yts = co_await HttpTest::fetch(port, "GET", "/yts/img/pixel.gif?v=1");
    sp = co_await HttpTest::fetch(port, "GET", "/s_p/abc/x.jpg");
  });
  EXPECT_EQ(yts.status, 404);
  EXPECT_EQ(yts.body, not_found().body);
  EXPECT_EQ(yts.header("Content-Type"), "text/html");
  EXPECT_EQ(sp.status, 404);
  EXPECT_EQ(sp.body, "");
  // The length has to be rewritten along with the dropped body: with the upstream's length the
  // client would wait for bytes that do not come.
  EXPECT_EQ(sp.header("Content-Length"), "0");
  EXPECT_EQ(upstream_lines(),
            (std::vector<std::string>{"GET www.youtube.com/yts/img/pixel.gif?v=1", "GET i9.ytimg.com/s_p/abc/x.jpg"}));
}

TEST_F(ImageRoutes, AnEtagComesBackAsNotModifiedWithoutBody) {
  const Reply reply = ask("GET", "/vi/abcdefghijk/hqdefault.jpg", std::string("If-None-Match: ") + kEtag + "\r\n");
  EXPECT_EQ(reply.status, 304);
  EXPECT_EQ(reply.header("ETag"), kEtag);
  EXPECT_EQ(reply.header("Cache-Control"), "max-age=7200");
  EXPECT_EQ(reply.body, "");
  // Checked with ASSERT because the next line indexes the log.
  ASSERT_EQ(ImageHosts::media->requests().size(), 1u);
  // The validator went upstream, so the 304 is the image host's decision and not one the server
  // made.
  EXPECT_EQ(ImageHosts::media->requests()[0].header("If-None-Match"), kEtag);
}

TEST_F(ImageRoutes, OnlyTheForwardedRequestHeadersGoUpstream) {
  // The reply is ignored here; what counts is which of these headers the fake received.
  ask("GET", "/ggpht/ytc/a",
      "Accept: image/webp\r\nCache-Control: no-cache\r\nRange: bytes=0-3\r\nCookie: SID=secret\r\n"
      "Authorization: Bearer x\r\nX-Forwarded-For: 10.0.0.1\r\nReferer: https://pv.example/\r\n");
  ASSERT_EQ(ImageHosts::media->requests().size(), 1u);
  const auto sent = ImageHosts::media->requests()[0];
  EXPECT_EQ(sent.header("Accept"), "image/webp");
  EXPECT_EQ(sent.header("Cache-Control"), "no-cache");
  EXPECT_EQ(sent.header("Range"), "bytes=0-3");
  for (const char* name : {"Cookie", "Authorization", "X-Forwarded-For", "Referer"})
    EXPECT_FALSE(sent.header(name)) << name;
}

TEST_F(ImageRoutes, WithheldAndHopByHopHeadersAreNotRelayed) {
  const Reply reply = ask("GET", "/ggpht/noisy");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, image_bytes("/noisy"));
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(reply.header("Content-Type"), "image/jpeg");
  // Comparing with an empty list instead of a count lets a failure print the headers concerned.
  EXPECT_EQ(MediaTest::missing_content(reply.headers), MediaTest::HeaderList{});
  EXPECT_EQ(MediaTest::passed_on(reply.headers, MediaTest::kOriginHeaders), MediaTest::HeaderList{});
  for (const char* name : {"Location", "Set-Cookie", "Access-Control-Allow-Credentials", "Timing-Allow-Origin",
                           "Cross-Origin-Resource-Policy", "X-Private", "Keep-Alive", "Upgrade", "Proxy-Authenticate"})
    EXPECT_FALSE(reply.header(name)) << name;
  // The server may send a Connection header of its own; it just must not be the upstream's.
  EXPECT_NE(reply.header("Connection"), "keep-alive, X-Private");
  // Counted over the raw list, because a lookup by name yields one value and would hide a
  // duplicate. Browsers reject a reply that carries this header twice.
  const auto origins = std::count_if(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
    return Pavona::Web::iequals(h.first, "Access-Control-Allow-Origin");
  });
  EXPECT_EQ(origins, 1);
}

TEST_F(ImageRoutes, ACodedBodyIsRelayedUnchangedOnlyToAClientThatAskedForIt) {
  Reply asked;
  serve([&](int port) -> Task<void> {
    asked = co_await HttpTest::fetch(port, "GET", "/ggpht/coded", "Accept-Encoding: gzip\r\n");
    // Sends no Accept-Encoding, so the server has to ask for "identity" itself; otherwise the host
    // could choose a coding this client did not offer to read.
    co_await HttpTest::fetch(port, "GET", "/ggpht/ytc/plain");
  });
  EXPECT_EQ(asked.status, 200);
  EXPECT_EQ(asked.header("Content-Encoding"), "gzip");
  // The length of the coded bytes, zeros included: the relay neither unpacks them nor stops at a
  // zero.
  EXPECT_EQ(asked.header("Content-Length"), std::to_string(kCodedBody.size()));
  EXPECT_EQ(asked.body, kCodedBody);

  const auto sent = ImageHosts::media->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "gzip");
  EXPECT_EQ(sent[1].header("Accept-Encoding"), "identity");
}

TEST_F(ImageRoutes, AChunkedUpstreamBodyArrivesWhole) {
  const Reply reply = ask("GET", "/ggpht/chunked");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, image_bytes("/chunked"));
}

TEST_F(ImageRoutes, ABodilessUpstreamAnswerIsRelayedOnceAsIs) {
  const Reply reply = ask("GET", "/ggpht/empty");
  EXPECT_EQ(reply.status, 204);
  EXPECT_EQ(reply.body, "");
  // An empty body must not be mistaken for one that broke off, which would be asked for a second
  // time.
  EXPECT_EQ(ImageHosts::media->count("/empty"), 1u);
}

// Its Location stays behind: the image host must not send the browser elsewhere from this
// server's origin.
TEST_F(ImageRoutes, ARedirectIsRelayedNotFollowed) {
  const Reply reply = ask("GET", "/ggpht/moved");
  EXPECT_EQ(reply.status, 302);
  EXPECT_FALSE(reply.header("Location"));
  EXPECT_EQ(reply.body, "");
  // A followed redirect would show up as a second request.
  EXPECT_EQ(ImageHosts::media->requests().size(), 1u);
}

TEST_F(ImageRoutes, HeadStopsAfterTheUpstreamHeaders) {
  Reply reply;
  serve([&](int port) -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    // Written by hand because the reader has to be told that no body follows: the reply announces
    // the full image's length, and waiting for that many bytes would hang.
    co_await client->send(HttpTest::request("HEAD", "/vi/abcdefghijk/hqdefault.jpg", "Connection: close\r\n"));
    reply = co_await client->read_reply(true);
  });
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(image_bytes("/vi/abcdefghijk/hqdefault.jpg").size()));
  EXPECT_EQ(upstream_lines(), std::vector<std::string>{"HEAD i.ytimg.com/vi/abcdefghijk/hqdefault.jpg"});
}

TEST_F(ImageRoutes, StoryboardAnswerClosesTheConnection) {
  const Reply reply = ask("GET", "/sb/i/abc/storyboard3_L1/M0.jpg");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Connection"), "close");
}

TEST_F(ImageRoutes, StoryboardPreflightAnswersWithoutUpstream) {
  const Reply reply = ask("OPTIONS", "/sb/i/abc/storyboard3_L1/M0.jpg");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "GET, OPTIONS");
  EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), "Content-Type, Range");
  EXPECT_EQ(reply.body, "");
  // The preflight is answered by the server alone, so an image host that is down cannot make it
  // fail.
  EXPECT_TRUE(ImageHosts::media->requests().empty());
}

TEST_F(ImageRoutes, UpstreamConnectionsAreReused) {
  serve([&](int port) -> Task<void> {
    // Three rounds of two requests make six. The names are not maxres.jpg, so there are no probes.
    // Alternating with a 404 matters: its body is withheld from the client but still has to be
    // read off the upstream connection before that can serve the next request.
    for (int i = 0; i < 3; ++i) {
      Reply reply = co_await HttpTest::fetch(port, "GET", "/vi/abcdefghijk/hqdefault.jpg");
      EXPECT_EQ(reply.status, 200);
      reply = co_await HttpTest::fetch(port, "GET", "/vi/nothing0000/hqdefault.jpg");
      EXPECT_EQ(reply.status, 404);
    }
  });
  EXPECT_EQ(ImageHosts::media->requests().size(), 6u);
  EXPECT_EQ(ImageHosts::media->connections(), 1u);
}

// --- Only images, bounded ---

struct TypeCase {
  const char* name;
  // Pasted into a query string, so reserved characters have to be percent-encoded: "%2B" stands
  // for the plus sign of "svg+xml", which a form decoder would otherwise turn into a space.
  std::string content_type;  // empty: none sent
  int want_status;
};

class AnswerTypes : public ImageRoutes, public ::testing::WithParamInterface<TypeCase> {};

// Anything but an image would be a document of this server's origin.
TEST_P(AnswerTypes, OnlyAnImageIsRelayed) {
  // The fake echoes the type parameter as its Content-Type, so one path covers the whole table.
  const Reply reply = ask("GET", "/pl_c/typed/x.jpg?type=" + GetParam().content_type);
  EXPECT_EQ(reply.status, GetParam().want_status);
  if (reply.status == 200) {
    EXPECT_EQ(reply.body, image_bytes("/pl_c/typed/x.jpg"));
  } else {
    EXPECT_EQ(reply.body, "");
  }
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
}

// Letter case and parameters must not affect the decision, in either direction. "text/image/png"
// contains "image/" but does not start with it. SVG is an image type, yet it can carry script when
// opened as a document, so it is refused like HTML. A missing type is refused as well.
INSTANTIATE_TEST_SUITE_P(Types, AnswerTypes,
                         ::testing::Values(TypeCase{"Jpeg", "image/jpeg", 200}, TypeCase{"UpperCase", "IMAGE/PNG", 200},
                                           TypeCase{"WithParameter", "image/avif;q=1", 200},
                                           TypeCase{"Html", "text/html", 502},
                                           TypeCase{"HtmlWithCharset", "text/html;charset=utf-8", 502},
                                           TypeCase{"Script", "application/javascript", 502},
                                           TypeCase{"ImageLookalike", "text/image/png", 502},
                                           TypeCase{"Svg", "image/svg%2Bxml", 502},
                                           TypeCase{"SvgUpperCaseWithCharset", "Image/SVG%2BXML;%20charset=utf-8", 502},
                                           TypeCase{"None", "", 502}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AgeCase {
  const char* name;
  std::string upstream;
  // No value means that the reply must have no Cache-Control header at all, not an empty one.
  std::optional<std::string> want;
};

class CacheAges : public ImageRoutes, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(CacheAges, AreBoundedToADayAndLinksStayBehind) {
  const Reply reply = ask("GET", "/pl_c/aged/x.jpg?cc=" + GetParam().upstream);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Cache-Control"), GetParam().want);
  EXPECT_FALSE(reply.header("Link"));
  EXPECT_FALSE(reply.header("Content-Disposition"));
}

// A day is 86,400 seconds, so a year's 31,536,000 is cut to that, while 7200 and 60 pass
// unchanged. The limit applies to max-age and s-maxage separately, and an age that is not a number
// becomes the limit. "immutable" is removed, and when nothing else was sent the header goes with
// it.
INSTANTIATE_TEST_SUITE_P(
    Ages, CacheAges,
    ::testing::Values(AgeCase{"Short", "public,%20max-age=7200", "public, max-age=7200"},
                      AgeCase{"Year", "public,%20max-age=31536000,%20immutable", "public, max-age=86400"},
                      AgeCase{"SharedYear", "s-maxage=31536000,max-age=60", "s-maxage=86400, max-age=60"},
                      AgeCase{"NotANumber", "max-age=forever", "max-age=86400"},
                      AgeCase{"NoStore", "no-store", "no-store"}, AgeCase{"OnlyImmutable", "immutable", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageRoutes, AnImageAnnouncedPastTheBoundIsABadGateway) {
  // The announced length is one byte over the bound, and it is known before the client has been
  // sent a status, so a clean 502 is still possible.
  const Reply reply = ask("GET", "/ggpht/oversized");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, "");
}

// Without a length the bound is found while relaying: the client gets less than the whole.
TEST_F(ImageRoutes, AnUnannouncedBodyPastTheBoundDropsTheConnection) {
  std::string received;
  serve([&](int port) -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    co_await client->send(HttpTest::request("GET", "/ggpht/oversized-chunked"));
    // Read as raw bytes, since a reply that breaks off cannot be parsed as a whole one.
    received = co_await client->read_to_end();
  });
  const std::size_t head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received.substr(0, head_end);
  // A chunked body ends with a chunk of size zero. Its absence is how the client learns that the
  // image is incomplete, because the 200 has already gone out.
  EXPECT_EQ(received.find("\r\n0\r\n\r\n"), std::string::npos) << "the body was ended as if whole";
  // The extra 64 KiB leave room for the reply's head and the chunk framing.
  EXPECT_LE(received.size(), kLargestImage + std::size_t{64} * 1024);
}

// --- An upstream body that breaks off ---

TEST_F(ImageRoutes, AnUpstreamResetBeforeAnyBodyByteIsABadGatewayAfterOneRepeat) {
  const Reply reply = ask("GET", "/ggpht/cut-early");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, "");
  // The upstream's headers had arrived before the break, so its image type must not be left on the
  // error reply.
  EXPECT_NE(reply.header("Content-Type"), "image/webp");
  // The first attempt and one repeat, both cut. Repeating is possible because nothing has been
  // sent to the client yet.
  EXPECT_EQ(ImageHosts::media->count("/cut-early"), 2u);
}

TEST_F(ImageRoutes, AnUpstreamResetInMidBodyDropsTheConnectionWithoutARepeat) {
  std::string received;
  serve([&](int port) -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    // A second request waits behind the first on the same connection: it must go unanswered.
    co_await client->send(HttpTest::request("GET", "/ggpht/cut-late") + HttpTest::request("GET", "/ggpht/ytc/a"));
    received = co_await client->read_to_end();
  });
  const std::size_t head_end = received.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string head = received.substr(0, head_end);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
  EXPECT_NE(head.find("Content-Length: 300000"), std::string::npos) << head;
  // The client must see fewer bytes than announced: a whole-looking image would be a lie.
  const std::string body = received.substr(head_end + 4);
  EXPECT_LT(body.size(), 300'000u);
  // What did arrive has to be an unaltered prefix of the image, with nothing inserted or skipped.
  EXPECT_EQ(body, FakeMedia::pattern(0, body.size()));
  // No repeat this time: part of the body is already with the client, and a second attempt would
  // start again from the first byte.
  EXPECT_EQ(ImageHosts::media->count("/cut-late"), 1u);
  // The client still counts incoming bytes towards the 300,000 announced, so a reply to the
  // waiting request would be read as part of the image.
  EXPECT_EQ(ImageHosts::media->count("/ytc/a"), 0u);
}

// --- An image host that cannot be reached ---

class UnreachableHost : public ImageRoutes {
 protected:
  UnreachableHost() {
    const std::string closed = "127.0.0.1:" + std::to_string(TestSupport::free_loopback_port());
    std::string entries;
    for (const std::string& host : FakeMedia::hosts()) entries.append(host).append(":443=").append(closed).append(",");
    entries += std::string(Pavona::Addresses::kPlatformWebHost) + ":443=" + closed;
    nowhere_ = std::make_unique<Pavona::Net::HostOverrides>(Pavona::Net::parse_host_overrides(entries));
    ImageHosts::point_pools_at(nowhere_.get());
  }
  // The body of a destructor runs before the members are destroyed, so the pools are back on the
  // shared overrides before nowhere_ is freed.
  ~UnreachableHost() override { ImageHosts::point_pools_at(ImageHosts::overrides.get()); }

  std::unique_ptr<Pavona::Net::HostOverrides> nowhere_;
};

class Unreachable : public UnreachableHost, public ::testing::WithParamInterface<std::string> {};

// The permissive origin header is expected on errors too, so that a page from another origin can
// still see the status.
TEST_P(Unreachable, IsABadGatewayNotAnEmptyImage) {
  const Reply reply = ask("GET", GetParam());
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
}

// The paths cover both pools and the subdomain pools. The maxres.jpg path also covers the fallback
// search, in which failed probes must still end in a 502. No name generator is given, so the cases
// are numbered; the paths contain slashes and could not serve as test names.
INSTANTIATE_TEST_SUITE_P(Routes, Unreachable,
                         ::testing::Values("/vi/abcdefghijk/hqdefault.jpg", "/vi/abcdefghijk/maxres.jpg",
                                           "/sb/i/abc/s/M0.jpg", "/ggpht/ytc/a", "/s_p/a/b.jpg", "/yts/img/a.png"));

}  // namespace
