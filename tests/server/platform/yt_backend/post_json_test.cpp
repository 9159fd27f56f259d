/*
 * Checks the JSON calls to the platform from the request bytes to the returned object. Most tests
 * start a fake platform with a canned answer, run one endpoint function through run_text or
 * run_error, and then compare the recorded request, the log lines or the resulting text. Bodies
 * and answers are compared as text, so the order of JSON members matters throughout. Parameter
 * tables cover the endpoints, the client identities and the content encodings, and the last test
 * exercises the message trimming on its own, without a platform.
 */
#include "server/platform/yt_backend/post_json.hpp"

#include "lib/json/writer.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "server/platform/yt_backend/yt_headers.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;
using Pavona::YtBackend::YoutubeConnectionPool;
using YoutubeAPI::ClientConfig;
using YoutubeAPI::ClientType;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

class ApiTest : public Fixture {
 protected:
  ApiTest() {
    // Pins the number in the consent cookie to 537, so that the header list can be compared
    // exactly and a retry repeats it.
    Pavona::YtBackend::set_random_source([](std::uint64_t, std::uint64_t) { return 537; });
  }

  // Starts a platform that answers every request with `body` (status 200).
  void answer_with(const std::string& body) {
    // The body is captured by value, since the handler is called after this function has returned.
    start_platform([body](const Recorded&) { return Reply{answer(body, "Content-Type: application/json\r\n")}; });
  }

  // Writes the parsed answer back out as compact JSON, so a comparison covers its members and
  // their order. An exception from the call is not caught here and fails the test.
  std::string run_text(std::function<Task<boost::json::object>(YoutubeConnectionPool&)> call) {
    boost::json::object answer = TestSupport::run([&]() -> Task<boost::json::object> {
      boost::json::object got = co_await call(platform_pool());
      co_return got;
    });
    return Json::write(answer);
  }

  // Handlers go from the narrowest type to std::exception. If the general one came first, the
  // refusal's status would be lost and each result would start with "other: ".
  std::string run_error(std::function<Task<boost::json::object>(YoutubeConnectionPool&)> call) {
    return TestSupport::run([&]() -> Task<std::string> {
      try {
        co_await call(platform_pool());
      } catch (const YoutubeAPI::PlatformRefusal& e) {
        co_return "InfoException (refusal " + std::to_string(e.status()) + "): " + e.what();
      } catch (const Pavona::InfoException& e) {
        co_return std::string("InfoException: ") + e.what();
      } catch (const std::exception& e) {
        co_return std::string("other: ") + e.what();
      }
      co_return std::string("no error");
    });
  }
};

// The context sent for the Web identity with no region given. It is matched as text, so its
// members must stay in the order in which they are sent.
const char* const kWebContext =
    R"({"client":{"hl":"en","gl":"US","clientName":"WEB","clientVersion":"2.20260722.01.00",)"
    R"("clientScreen":"WATCH_FULL_SCREEN","osName":"Windows","osVersion":"10.0","platform":"DESKTOP"}})";

std::string web_context(const std::string& region) {
  std::string context = kWebContext;
  // The search includes the quotes, which makes the match four characters long and replaces the
  // value of gl alone. The region is inserted without JSON escaping, so it must not contain quotes
  // or backslashes.
  context.replace(context.find("\"US\""), 4, "\"" + region + "\"");
  return context;
}

}  // namespace

TEST_F(ApiTest, SendsTheFrameHeadersAsThePlatformReceivesThem) {
  answer_with("{}");
  run_text([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "FEtrending", ""); });
  ASSERT_EQ(platform().requests().size(), 1u);
  const Recorded& sent = platform().requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/youtubei/v1/browse?prettyPrint=false");
  // The full list is compared in order, so a missing, added or moved header fails the test. The
  // client name and version headers repeat the identity that the body's context carries, and the
  // length is taken from the body that arrived.
  Fields want = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept-Encoding", "gzip, deflate"},
      {"x-goog-api-format-version", "2"},
      {"x-youtube-client-name", "1"},
      {"x-youtube-client-version", "2.20260722.01.00"},
      {"Host", "www.youtube.com"},
      {"User-Agent", std::string(Pavona::YtBackend::kBrowserUserAgent)},
      {"Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7"},
      {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
      {"Accept-Language", "en-us,en;q=0.5"},
      {"Cookie", "; CONSENT=PENDING+537"},
      {"Content-Length", std::to_string(sent.body.size())},
  };
  EXPECT_EQ(sent.headers, want);
}

struct EndpointCase {
  const char* name;
  // Runs one endpoint function on the pool it is given; the coroutine it returns is awaited by
  // run_text.
  std::function<Task<boost::json::object>(YoutubeConnectionPool&)> call;
  const char* target;
  // The complete body expected, compared character by character.
  std::string body;
};

void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class EndpointBodies : public ApiTest, public testing::WithParamInterface<EndpointCase> {};

TEST_P(EndpointBodies, AreSentMemberForMember) {
  answer_with(R"({"answer":true})");
  // The answer must come back unchanged as well, so each case checks both directions.
  EXPECT_EQ(run_text(GetParam().call), R"({"answer":true})");
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, GetParam().target);
  EXPECT_EQ(platform().requests()[0].body, GetParam().body);
}

// The position of context among the members differs by endpoint and is part of each expectation.
// Empty params are treated differently too: browse leaves the member out, while search sends it as
// an empty string, and next sends the fields just as they were given.
INSTANTIATE_TEST_SUITE_P(
    Operations, EndpointBodies,
    testing::Values(
        EndpointCase{"browse_continuation",
                     [](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "4qmFsgI="); },
                     "/youtubei/v1/browse?prettyPrint=false",
                     std::string(R"({"context":)") + kWebContext + R"(,"continuation":"4qmFsgI="})"},
        EndpointCase{"browse_without_params",
                     [](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); },
                     "/youtubei/v1/browse?prettyPrint=false",
                     std::string(R"({"browseId":"UCabc","context":)") + kWebContext + "}"},
        EndpointCase{"browse_with_params",
                     [](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", "EgZ2aWRlb3M%3D"); },
                     "/youtubei/v1/browse?prettyPrint=false",
                     std::string(R"({"browseId":"UCabc","context":)") + kWebContext + R"(,"params":"EgZ2aWRlb3M%3D"})"},
        EndpointCase{"browse_with_region",
                     [](YoutubeConnectionPool& pool) {
                       // A region in the configuration changes gl and nothing else; hl stays "en".
                       return YoutubeAPI::browse(pool, "FEtrending", "", ClientConfig{ClientType::Web, "DE"});
                     },
                     "/youtubei/v1/browse?prettyPrint=false",
                     R"({"browseId":"FEtrending","context":)" + web_context("DE") + "}"},
        EndpointCase{"next_fields",
                     [](YoutubeConnectionPool& pool) {
                       // The caller's fields come first, in their own order, and context is
                       // appended after them. The empty params value is kept.
                       YoutubeAPI::TextFields fields = {{"videoId", "dQw4w9WgXcQ"}, {"params", ""}};
                       return YoutubeAPI::next(pool, std::move(fields));
                     },
                     "/youtubei/v1/next?prettyPrint=false",
                     std::string(R"({"videoId":"dQw4w9WgXcQ","params":"","context":)") + kWebContext + "}"},
        EndpointCase{"next_continuation",
                     [](YoutubeConnectionPool& pool) {
                       // A plain string selects the continuation form, in which context comes
                       // first and the token follows it.
                       return YoutubeAPI::next(pool, "Eg0SC2RRdzR3OVdnWGNR", ClientConfig{ClientType::Web, "FR"});
                     },
                     "/youtubei/v1/next?prettyPrint=false",
                     R"({"context":)" + web_context("FR") + R"(,"continuation":"Eg0SC2RRdzR3OVdnWGNR"})"},
        EndpointCase{
            "search_with_empty_params",
            [](YoutubeConnectionPool& pool) {
              // The inner quotes of the query must reach the platform escaped, as the expected
              // body shows.
              return YoutubeAPI::search(pool, "cats \"and\" dogs", "", ClientConfig{ClientType::Web, std::nullopt});
            },
            "/youtubei/v1/search?prettyPrint=false",
            std::string(R"({"query":"cats \"and\" dogs","context":)") + kWebContext + R"(,"params":""})"},
        EndpointCase{"resolve_url",
                     [](YoutubeConnectionPool& pool) {
                       return YoutubeAPI::resolve_url(pool, "https://www.youtube.com/@someone");
                     },
                     "/youtubei/v1/navigation/resolve_url?prettyPrint=false",
                     std::string(R"({"context":)") + kWebContext + R"(,"url":"https://www.youtube.com/@someone"})"},
        EndpointCase{
            "get_transcript",
            [](YoutubeConnectionPool& pool) { return YoutubeAPI::get_transcript(pool, "CgtkUXc0dzlXZ1hjUQ=="); },
            "/youtubei/v1/get_transcript?prettyPrint=false",
            std::string(R"({"context":)") + kWebContext + R"(,"params":"CgtkUXc0dzlXZ1hjUQ=="})"}),
    [](const auto& info) { return std::string(info.param.name); });

// One client identity as the platform should see it: the body's context and the matching headers.
// The region is left absent in the test, so each row is sent with gl "US".
struct IdentityCase {
  ClientType type;
  // Held as text because it is compared with a header value.
  const char* number;
  const char* version;
  const char* agent;   // nullptr: the browser agent of the web domain
  // A fragment without its outer braces; the test closes it.
  std::string client;  // the members of `client` after hl and gl
  // Whether a thirdParty member with an embed address follows client inside the context.
  bool third_party;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << YoutubeAPI::to_string(c.type); }

class Identities : public ApiTest, public testing::WithParamInterface<IdentityCase> {};

TEST_P(Identities, PresentTheirContextAndHeaders) {
  answer_with("{}");
  const IdentityCase& c = GetParam();
  run_text([&c](YoutubeConnectionPool& pool) {
    return YoutubeAPI::browse(pool, "UCabc", "", ClientConfig{c.type, std::nullopt});
  });
  ASSERT_EQ(platform().requests().size(), 1u);
  const Recorded& sent = platform().requests()[0];
  // The context is assembled by hand: the fragment is closed with one brace, thirdParty is added
  // where the row asks for it, and a last brace closes the context. For TvSimply this gives
  // {"client":{"hl":"en","gl":"US","clientName":"TVHTML5_SIMPLY","clientVersion":"1.0"}}.
  std::string context = R"({"client":{"hl":"en","gl":"US",)" + c.client + "}";
  if (c.third_party) context += R"(,"thirdParty":{"embedUrl":"https://www.youtube.com/embed/dQw4w9WgXcQ"})";
  context += "}";
  EXPECT_EQ(sent.body, R"({"browseId":"UCabc","context":)" + context + "}");
  EXPECT_EQ(sent.header("x-youtube-client-name"), c.number);
  EXPECT_EQ(sent.header("x-youtube-client-version"), c.version);
  EXPECT_EQ(sent.header("User-Agent"), c.agent ? c.agent : Pavona::YtBackend::kBrowserUserAgent);
}

// Shared by Android and AndroidScreenEmbed. The version inside it, 21.29.366, is the same as in
// those rows' clientVersion, so a version change has to touch both places.
constexpr const char* kAndroidAgent =
    "com.google.android.youtube/21.29.366 (Linux; U; Android 16; en_US; SM-S908E Build/TP1A.220624.014) gzip";
// Shared by IOS and IOSEmbedded; IOSMusic spells out an agent of its own.
constexpr const char* kIosAgent = "com.google.ios.youtube/20.11.6 (iPhone14,5; U; CPU iOS 18_5 like Mac OS X;)";
// The device members common to the three iOS rows. The fragment has no leading comma, so each row
// ends its own part with one.
const std::string kIphone =
    R"("deviceMake":"Apple","deviceModel":"iPhone14,5","osName":"iPhone","osVersion":"18.5.0.22F76","platform":"MOBILE")";

// The four rows with the EMBED screen are also the four that carry thirdParty. Web and
// WebScreenEmbed share number 1, as Android and AndroidScreenEmbed share 3, so the header alone
// doesn't tell them apart. Test names drop the first 24 characters of the printed type, the length
// of "YoutubeAPI::ClientType::", because colons are not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    AllFifteen, Identities,
    testing::Values(
        IdentityCase{
            ClientType::Web, "1", "2.20260722.01.00", nullptr,
            R"("clientName":"WEB","clientVersion":"2.20260722.01.00","clientScreen":"WATCH_FULL_SCREEN","osName":"Windows","osVersion":"10.0","platform":"DESKTOP")",
            false},
        IdentityCase{
            ClientType::WebEmbeddedPlayer, "56", "2.20260722.01.00", nullptr,
            R"("clientName":"WEB_EMBEDDED_PLAYER","clientVersion":"2.20260722.01.00","clientScreen":"EMBED","osName":"Windows","osVersion":"10.0","platform":"DESKTOP")",
            true},
        IdentityCase{
            ClientType::WebMobile, "2", "2.20260722.01.00", nullptr,
            R"("clientName":"MWEB","clientVersion":"2.20260722.01.00","osName":"Android","osVersion":"16","platform":"MOBILE")",
            false},
        IdentityCase{
            ClientType::WebScreenEmbed, "1", "2.20260722.01.00", nullptr,
            R"("clientName":"WEB","clientVersion":"2.20260722.01.00","clientScreen":"EMBED","osName":"Windows","osVersion":"10.0","platform":"DESKTOP")",
            true},
        IdentityCase{
            ClientType::WebCreator, "62", "2.20260722.01.00", nullptr,
            R"("clientName":"WEB_CREATOR","clientVersion":"2.20260722.01.00","osName":"Windows","osVersion":"10.0","platform":"DESKTOP")",
            false},
        IdentityCase{
            ClientType::Android, "3", "21.29.366", kAndroidAgent,
            R"("clientName":"ANDROID","clientVersion":"21.29.366","androidSdkVersion":33,"osName":"Android","osVersion":"16","platform":"MOBILE")",
            false},
        IdentityCase{ClientType::AndroidEmbeddedPlayer, "55", "21.29.366", nullptr,
                     R"("clientName":"ANDROID_EMBEDDED_PLAYER","clientVersion":"21.29.366")", false},
        IdentityCase{
            ClientType::AndroidScreenEmbed, "3", "21.29.366", kAndroidAgent,
            R"("clientName":"ANDROID","clientVersion":"21.29.366","clientScreen":"EMBED","androidSdkVersion":33,"osName":"Android","osVersion":"16","platform":"MOBILE")",
            true},
        IdentityCase{
            ClientType::AndroidTestSuite, "30", "1.9", "com.google.android.youtube/1.9 (Linux; U; Android 16; US) gzip",
            R"("clientName":"ANDROID_TESTSUITE","clientVersion":"1.9","androidSdkVersion":33,"osName":"Android","osVersion":"16","platform":"MOBILE")",
            false},
        IdentityCase{ClientType::IOS, "5", "20.11.6", kIosAgent,
                     R"("clientName":"IOS","clientVersion":"20.11.6",)" + kIphone, false},
        IdentityCase{ClientType::IOSEmbedded, "66", "20.11.6", kIosAgent,
                     R"("clientName":"IOS_MESSAGES_EXTENSION","clientVersion":"20.11.6",)" + kIphone, false},
        IdentityCase{ClientType::IOSMusic, "26", "7.14",
                     "com.google.ios.youtubemusic/7.14 (iPhone14,5; U; CPU iOS 17_6 like Mac OS X;)",
                     R"("clientName":"IOS_MUSIC","clientVersion":"7.14",)" + kIphone, false},
        IdentityCase{ClientType::TvHtml5, "7", "2.20260722.01.00", nullptr,
                     R"("clientName":"TVHTML5","clientVersion":"2.20260722.01.00")", false},
        IdentityCase{ClientType::TvHtml5ScreenEmbed, "85", "2.0", nullptr,
                     R"("clientName":"TVHTML5_SIMPLY_EMBEDDED_PLAYER","clientVersion":"2.0","clientScreen":"EMBED")",
                     true},
        IdentityCase{ClientType::TvSimply, "74", "1.0", nullptr,
                     R"("clientName":"TVHTML5_SIMPLY","clientVersion":"1.0")", false}),
    [](const auto& info) { return YoutubeAPI::to_string(info.param.type).substr(24); });

// An optional without a value and one holding an empty string are different inputs: the first
// falls back to "US", the second is sent as an empty gl. Treating empty as absent would break the
// second case.
TEST_F(ApiTest, RegionIsUsWhenAbsentAndKeptWhenEmpty) {
  answer_with("{}");
  run_text([](YoutubeConnectionPool& pool) {
    return YoutubeAPI::search(pool, "q", "", ClientConfig{ClientType::Web, std::nullopt});
  });
  run_text([](YoutubeConnectionPool& pool) {
    return YoutubeAPI::search(pool, "q", "", ClientConfig{ClientType::Web, ""});
  });
  // An ASSERT, because the lines below index both requests.
  ASSERT_EQ(platform().requests().size(), 2u);
  EXPECT_NE(platform().requests()[0].body.find(R"("gl":"US")"), std::string::npos);
  EXPECT_NE(platform().requests()[1].body.find(R"("gl":"")"), std::string::npos);
}

TEST_F(ApiTest, RetriesOnceAfterAFailedStatus) {
  // The first connection answers 500 and later ones answer 200. Getting "second" back therefore
  // shows that the retry used a new connection and that the body of the failed answer was dropped.
  start_platform([](const Recorded& r) {
    if (r.connection == 1) return Reply{answer(R"({"first":1})", {}, 500)};
    return Reply{answer(R"({"second":2})")};
  });
  EXPECT_EQ(run_text([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }),
            R"({"second":2})");
  ASSERT_EQ(platform().requests().size(), 2u);
  // The second attempt sends the same request, completed afresh.
  EXPECT_EQ(platform().requests()[1].body, platform().requests()[0].body);
  // The lists would differ if the retry added its default headers to a request that already had
  // them. The cookie matches because the random source is fixed.
  EXPECT_EQ(platform().requests()[1].headers, platform().requests()[0].headers);
}

TEST_F(ApiTest, TwoRefusalsBecomeAnInfoExceptionNamingTheStatus) {
  start_platform([](const Recorded&) { return Reply{answer("denied", {}, 403)}; });
  EXPECT_EQ(run_error([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }),
            "InfoException (refusal 403): Error: non 200 status code. Youtube API returned status code 403.");
  // The exception is raised after the second refusal, so two requests have gone out by then.
  EXPECT_EQ(platform().requests().size(), 2u);
  // Two failed attempts leave the pool with one client, neither short of one nor grown.
  EXPECT_EQ(platform_pool().size(), 1u);
}

TEST_F(ApiTest, AnErrorObjectBecomesAnEscapedInfoExceptionWithoutRetry) {
  // The HTTP status is 200 and the error sits inside the JSON, so the call counts as answered and
  // is not repeated. In this raw string the doubled backslash is a JSON escape: the parsed message
  // ends in a backslash and an n, twice, and then a caret, which is the tail that gets stripped.
  answer_with(
      R"({"error":{"code":400,"message":"Request contains an <invalid> argument.\\n\\n^","status":"INVALID_ARGUMENT"}})");
  // The 400 comes from the error object's code, not from the HTTP status. Angle brackets in the
  // message are escaped because the text around it contains HTML, the br tag.
  EXPECT_EQ(run_error([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }),
            "InfoException (refusal 400): Could not extract JSON. Youtube API returned error 400 with message:<br>"
            "\"Request contains an &lt;invalid&gt; argument.\"");
  EXPECT_EQ(platform().requests().size(), 1u);
  const std::vector<std::string>& lines = log_lines();
  // The first three lines are those of any call: endpoint, configuration and posted data. The
  // three after them describe the error.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "[error] YoutubeAPI: Got error 400 when requesting /youtubei/v1/browse");
  // The log has the message with its tail removed but without the HTML escaping that the
  // exception's text gets.
  EXPECT_EQ(lines[4], "[error] YoutubeAPI: Request contains an <invalid> argument.");
  // A prefix is enough here, since the rest of the line is the long client context.
  EXPECT_EQ(lines[5].rfind("[info] YoutubeAPI: POST data was: {\"browseId\" => \"UCabc\", \"context\" => {", 0), 0u)
      << lines[5];
}

TEST_F(ApiTest, LogsTheEndpointTheFallbackConfigurationAndTheBody) {
  answer_with("{}");
  // No configuration is passed, so the log shows the fallback, Web with region "US". The quotes in
  // the address check that strings are escaped in the logged data.
  run_text(
      [](YoutubeConnectionPool& pool) { return YoutubeAPI::resolve_url(pool, "https://www.youtube.com/c/\"x\""); });
  // The whole log is compared, so a successful call writes these three lines and no more. The
  // endpoint is logged without the prettyPrint query that is sent with it.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "[debug] YoutubeAPI: Using endpoint: \"/youtubei/v1/navigation/resolve_url\"",
                "[trace] YoutubeAPI: ClientConfig: YoutubeAPI::ClientConfig(@client_type="
                "YoutubeAPI::ClientType::Web, @region=\"US\")",
                "[trace] YoutubeAPI: POST data: {\"context\" => {\"client\" => {\"hl\" => \"en\", \"gl\" => \"US\", "
                "\"clientName\" => \"WEB\", \"clientVersion\" => \"2.20260722.01.00\", \"clientScreen\" => "
                "\"WATCH_FULL_SCREEN\", \"osName\" => \"Windows\", \"osVersion\" => \"10.0\", \"platform\" => "
                "\"DESKTOP\"}}, \"url\" => \"https://www.youtube.com/c/\\\"x\\\"\"}"}));
}

TEST_F(ApiTest, AnAnswerThatIsNoObjectIsATypeError) {
  // Valid JSON, but an array where the callers expect an object.
  answer_with("[1,2]");
  // The seven characters compared are the prefix that run_error gives to exceptions other than
  // InfoException. The message after it is left open.
  EXPECT_EQ(run_error([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }).substr(0, 7),
            "other: ");
  // No retry: the HTTP exchange itself succeeded, and the type is checked only after that.
  EXPECT_EQ(platform().requests().size(), 1u);
}

struct Encoding {
  const char* name;
  // The Content-Encoding value to announce, which need not name a coding that was really applied.
  const char* header;
  // Turns the JSON text into the bytes that go over the wire.
  std::function<std::string(std::string_view)> encode;
};

void PrintTo(const Encoding& c, std::ostream* os) { *os << c.name; }

class Encodings : public ApiTest, public testing::WithParamInterface<Encoding> {};

TEST_P(Encodings, AreUndoneLastAppliedFirst) {
  // The 5000 repeated letters shrink to a small fraction of their size when compressed, so the
  // decoded text is far longer than the body received.
  const std::string json = R"({"contents":{"text":")" + std::string(5000, 'x') + R"("}})";
  const std::string wire = GetParam().encode(json);
  const std::string extra = std::string("Content-Encoding: ") + GetParam().header + "\r\n";
  // Both strings are copied into the handler, which needs them for each request it answers.
  start_platform([wire, extra](const Recorded&) { return Reply{answer(wire, extra)}; });
  EXPECT_EQ(run_text([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }), json);
  EXPECT_EQ(platform().requests().size(), 1u);
}

// The header lists codings in the order they were applied. For "deflate, gzip" the encoder
// deflates first and gzips the result, so gzip has to be undone first. The name deflate covers
// both raw data and data in a zlib wrapper, and both must decode. The "br" row sends plain text
// under a coding that is not handled, and its body must pass through untouched.
INSTANTIATE_TEST_SUITE_P(
    Codings, Encodings,
    testing::Values(Encoding{"gzip", "gzip", [](std::string_view s) { return gzip(s); }},
                    Encoding{"raw_deflate", "deflate", [](std::string_view s) { return deflate(s); }},
                    Encoding{"zlib_deflate", "deflate", [](std::string_view s) { return deflate(s, true); }},
                    Encoding{"deflate_then_gzip", "deflate, gzip", [](std::string_view s) { return gzip(deflate(s)); }},
                    Encoding{"unknown_kept", "br", [](std::string_view s) { return std::string(s); }},
                    Encoding{"identity", "identity", [](std::string_view s) { return std::string(s); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiTest, ACorruptBodyIsRetriedThenReported) {
  // The label says gzip but the bytes are not, so reading the body fails in spite of status 200.
  start_platform([](const Recorded&) { return Reply{answer("not gzip at all", "Content-Encoding: gzip\r\n")}; });
  EXPECT_EQ(run_error([](YoutubeConnectionPool& pool) { return YoutubeAPI::browse(pool, "UCabc", ""); }).substr(0, 7),
            "other: ");
  // Unlike an answer of the wrong JSON type, a body that can't be decoded counts as a failed
  // attempt and is asked for a second time.
  EXPECT_EQ(platform().requests().size(), 2u);
}

struct TailCase {
  std::string message;
  std::string want;
};

TEST(ErrorTail, OnlyATrailingRunOfBackslashNBeforeACaretGoes) {
  // In these literals a doubled backslash followed by n is two characters, a backslash and the
  // letter, while a single one makes a real newline. The tail is removed when the caret is the
  // very last character and at least one such pair stands right before it. So "Bad" followed by
  // three pairs and a caret becomes "Bad", but real newlines, a lone caret or text after the caret
  // leave the message as it was. A message that is nothing but the tail becomes empty.
  const std::vector<TailCase> cases = {
      {"Bad\\n^", "Bad"},
      {"Bad\\n\\n\\n^", "Bad"},
      {"Bad\\n^ more", "Bad\\n^ more"},
      {"Bad\n\n^", "Bad\n\n^"},
      {"Bad^", "Bad^"},
      {"Line one\nLine two", "Line one\nLine two"},
      {"\\n^", ""},
      {"", ""},
  };
  // The message is printed with a mismatch, since the rows have no names of their own.
  for (const TailCase& c : cases) EXPECT_EQ(YoutubeAPI::strip_error_tail(c.message), c.want) << c.message;
}
