// The JSON client of the local server against a real HTTP server on the loopback interface.
#include "app/api/video_api.hpp"

#include <gtest/gtest.h>

#include "app/api/api_language.hpp"
#include "app/routing/video_comments.hpp"
#include "app/routing/video_metadata.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;
using namespace std::chrono_literals;
using NimbrelTest::LoopbackServer;
using Platform::Cancellation;
using Platform::QueryItem;

namespace {

struct AddressCase {
  std::string name;
  // Relative to the base, without a slash at either end; address() throws on other forms, as
  // NoPathLeavesTheApi shows.
  std::string path;
  std::vector<QueryItem> query;
  AppLanguage language;
  // The exact text expected, so the order of the items and their escaping are checked too.
  std::string address;
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class CallAddresses : public ::testing::TestWithParam<AddressCase> {};

// Only the address is built here; no request is sent, so no server needs to listen on the port.
TEST_P(CallAddresses, AppendTheLanguageUnlessTheCallerGaveOne) {
  VideoAPI::ClientOptions options;
  options.base = *Platform::Url::parse("http://127.0.0.1:38473");
  const VideoAPI::Client client(options);
  EXPECT_EQ(client.address(GetParam().path, GetParam().query, GetParam().language).string(), GetParam().address);
}

// The hl item goes after the caller's own items. A caller's hl suppresses it, but names are
// compared with case, so HL does not and both appear. The path is escaped segment by segment: "a
// b?c" becomes a%20b%3Fc, so the question mark cannot open the query early.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallAddresses,
    ::testing::Values(
        AddressCase{
            "EmptyQueryInThai", "api/v1/stats", {}, AppLanguage::thai, "http://127.0.0.1:38473/api/v1/stats?hl=th"},
        AddressCase{"ItemsKeepTheirOrder",
                    "api/v1/search",
                    {{"q", "abc"}, {"page", "2"}},
                    AppLanguage::english,
                    "http://127.0.0.1:38473/api/v1/search?q=abc&page=2&hl=en-US"},
        AddressCase{"CallersLanguageStays",
                    "api/v1/search",
                    {{"hl", "de"}},
                    AppLanguage::zhHans,
                    "http://127.0.0.1:38473/api/v1/search?hl=de"},
        AddressCase{"CapitalHlIsAnotherName",
                    "api/v1/search",
                    {{"HL", "x"}},
                    AppLanguage::zhHans,
                    "http://127.0.0.1:38473/api/v1/search?HL=x&hl=zh-CN"},
        AddressCase{"SegmentsAreEscaped",
                    "api/v1/channels/a b?c",
                    {{"q", "a&b c"}},
                    AppLanguage::korean,
                    "http://127.0.0.1:38473/api/v1/channels/a%20b%3Fc?q=a%26b%20c&hl=ko"}),
    [](const auto& info) { return info.param.name; });

// Building the address has to fail by itself, before a request exists. The name can be shared with
// the table above, whose tests are registered as Calls/CallAddresses.
TEST(CallAddresses, NoPathLeavesTheApi) {
  VideoAPI::ClientOptions options;
  options.base = *Platform::Url::parse("http://127.0.0.1:38473");
  const VideoAPI::Client client(options);
  // The list covers an empty path, a slash at the start or end, an empty segment in the middle,
  // and "." and ".." as segments. The dot segments matter because resolving them would lead to an
  // address other than the one written.
  for (const std::string bad :
       {"", "/api/v1/stats", "api//v1", "api/v1/videos/", "api/v1/videos/..", "api/./v1", "api/v1/videos/../../x"})
    EXPECT_THROW(client.address(bad, {}, AppLanguage::zhHans), std::invalid_argument) << bad;
}

// Gives each test its own loopback server and a client pointed at it, so that handlers and
// recorded requests do not carry over between tests.
class LocalApi : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the server already has its address when the
  // client is made.
  LocalApi() { client_ = clientFor(server_.url()); }

  // Builds a client for any base. Tests lower the timeout or the body limit to provoke one failure
  // at a time; the defaults, ten seconds and 1048576 bytes, are wide enough for the small answers
  // used here.
  static std::unique_ptr<VideoAPI::Client> clientFor(const std::string& base, std::chrono::milliseconds timeout = 10s,
                                                     std::size_t maxBodyBytes = 1 << 20) {
    VideoAPI::ClientOptions options;
    options.base = *Platform::Url::parse(base);
    options.timeout = timeout;
    options.maxBodyBytes = maxBodyBytes;
    return std::make_unique<VideoAPI::Client>(options);
  }

  void serve(const std::string& path, unsigned status, const std::string& body) {
    // Status and body are captured by copy, because the handler runs after serve() has returned
    // and its parameters are gone.
    server_.handle(path, [status, body](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      reply.status = status;
      reply.body = body;
      return reply;
    });
  }

  // Runs the client's asynchronous fetch to its end and hands back the decoded record. Exceptions
  // come through to the test, which the try blocks and EXPECT_THROW below depend on. No query is
  // passed, so the recorded query consists of hl alone.
  template <class T>
  T fetch(const VideoAPI::Client& client, const std::string& path, AppLanguage language = AppLanguage::zhHans) {
    return NimbrelTest::runTask<T>([&](const Cancellation& c) { return client.fetch<T>(path, {}, language, c); });
  }

  // Declared before the client, so it is destroyed after it and the client never outlives its
  // server.
  LoopbackServer server_;
  std::unique_ptr<VideoAPI::Client> client_;
};

const std::string kComments = R"({"comments":[{"commentId":"c1","author":"a","content":"x"}],"commentCount":1})";

TEST_F(LocalApi, EachInterfaceLanguageSendsItsHlAndAcceptLanguage) {
  serve("/api/v1/comments/abc", 200, kComments);
  const std::vector<std::pair<AppLanguage, std::string>> sent{
      {AppLanguage::zhHans, "zh-CN,zh;q=0.9"},  {AppLanguage::zhHant, "zh-TW,zh-Hant;q=0.9,zh;q=0.8"},
      {AppLanguage::english, "en-US,en;q=0.9"}, {AppLanguage::japanese, "ja-JP,ja;q=0.9"},
      {AppLanguage::korean, "ko-KR,ko;q=0.9"},  {AppLanguage::german, "de-DE,de;q=0.9"},
      {AppLanguage::spanish, "es-ES,es;q=0.9"}, {AppLanguage::thai, "th-TH,th;q=0.9"}};
  // Makes a language added to the application without a row here fail the test instead of going
  // unchecked.
  ASSERT_EQ(sent.size(), allAppLanguages().size());
  for (const auto& [language, header] : sent) {
    const VideoComments page = fetch<VideoComments>(*client_, "api/v1/comments/abc", language);
    EXPECT_EQ(page.commentCount, 1);
    // The fetch has completed, so the last recorded request is the one for this language.
    const LoopbackServer::Request& request = server_.requests().back();
    EXPECT_EQ(request.header("Accept-Language"), header);
    // Compares with the code the client itself derives; the literal codes for several languages
    // are fixed in the CallAddresses table.
    EXPECT_EQ(request.query, "hl=" + std::string(VideoAPI::requestLanguageCode(language)));
  }
}

// The bodies are valid JSON with their own error texts, yet neither text shows up: the status
// alone decides.
TEST_F(LocalApi, AStatusOutsideSuccessIsUnavailableWhateverTheBody) {
  serve("/api/v1/videos/missing", 404, R"({"error":"Video unavailable"})");
  serve("/api/v1/videos/broken", 500, R"({"error":"boom"})");
  // A 304 lies outside the 2xx range, so it counts as a failure too, even though it is no error in
  // HTTP.
  serve("/api/v1/videos/moved", 304, "");
  for (const std::string path : {"api/v1/videos/missing", "api/v1/videos/broken", "api/v1/videos/moved"}) {
    // A try block instead of EXPECT_THROW, because both the case and the description of the
    // exception are examined.
    try {
      fetch<VideoMetadata>(*client_, path);
      ADD_FAILURE() << path << " answered";
    } catch (const VideoAPI::APIError& e) {
      EXPECT_EQ(e.errorCase(), VideoAPI::APIError::Case::unavailable);
      EXPECT_EQ(e.errorDescription(), "暂时无法获取视频数据，请稍后重试。");
    }
  }
}

TEST_F(LocalApi, ABodyThatIsNotTheRecordIsADecodingError) {
  serve("/empty", 200, "");
  serve("/list", 200, "[]");
  // A hundred lists nested in one another: well-formed JSON, but no comments object.
  serve("/deep", 200, std::string(100, '[') + std::string(100, ']'));
  for (const std::string path : {"empty", "list", "deep"})
    EXPECT_THROW(fetch<VideoComments>(*client_, path), VideoAPI::DecodingError) << path;
  serve("/lists", 200, "[" + kComments + "," + kComments + "]");
  // A list is refused above because one record was asked for; with a vector as the type the same
  // kind of answer is right.
  EXPECT_EQ(fetch<std::vector<VideoComments>>(*client_, "lists").size(), 2u);
}

TEST_F(LocalApi, FailuresOfTheExchangeReachTheCallerAsThemselves) {
  // Returns the kind of HttpError that a fetch ends in. An exception of another type is not caught
  // here and fails the test.
  const auto kindOf = [&](const VideoAPI::Client& client, const std::string& path) {
    try {
      fetch<VideoComments>(client, path);
    } catch (const Platform::HttpError& e) {
      return e.kind();
    }
    ADD_FAILURE() << path << " answered";
    // Reached only after the failure has been recorded; the value satisfies the return type and
    // matches none of the kinds expected below.
    return Platform::HttpError::Kind::invalidAddress;
  };
  // The port was free a moment ago and no server is started on it, so the connection is refused.
  const auto stopped = clientFor("http://127.0.0.1:" + std::to_string(NimbrelTest::freeLoopbackPort()));
  EXPECT_EQ(kindOf(*stopped, "api/v1/stats"), Platform::HttpError::Kind::connectionFailed);

  server_.handle("/slow", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    // The request is accepted but never answered, which leaves the client's timeout of 200
    // milliseconds as the way out.
    reply.hang = true;
    return reply;
  });
  EXPECT_EQ(kindOf(*clientFor(server_.url(), 200ms), "slow"), Platform::HttpError::Kind::timedOut);

  // The body has 22 + 2000 + 2 = 2024 bytes, above the limit of 1000 and below that of 4000. The
  // second fetch shows that the size alone caused the failure, since the unknown pad member is
  // ignored.
  serve("/large", 200, R"({"comments":[],"pad":")" + std::string(2000, 'x') + "\"}");
  EXPECT_EQ(kindOf(*clientFor(server_.url(), 10s, 1000), "large"), Platform::HttpError::Kind::bodyTooLarge);
  EXPECT_EQ(fetch<VideoComments>(*clientFor(server_.url(), 10s, 4000), "large").comments.size(), 0u);
}

TEST_F(LocalApi, RedirectsAreFollowedOnTheServersOwnOriginOnly) {
  // A second server listens on another port, which makes it another origin although the host is
  // the same.
  LoopbackServer elsewhere;
  elsewhere.handle("/api", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.body = kComments;
    return reply;
  });
  serve("/api/v1/comments/new", 200, kComments);
  server_.handle("/api/v1/comments/old", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 301;
    // A Location without host is resolved against the server that sent it, so this redirect stays
    // on the origin.
    reply.headers = {{"Location", "/api/v1/comments/new?hl=zh-CN"}};
    return reply;
  });
  // Holds elsewhere by reference; the requests that use this handler are made while that server
  // still exists.
  server_.handle("/api/v1/comments/away", [&](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", elsewhere.url("/api")}};
    return reply;
  });
  EXPECT_EQ(fetch<VideoComments>(*client_, "api/v1/comments/old").commentCount, 1);
  try {
    fetch<VideoComments>(*client_, "api/v1/comments/away");
    ADD_FAILURE() << "followed";
  } catch (const Platform::HttpError& e) {
    EXPECT_EQ(e.kind(), Platform::HttpError::Kind::redirectRefused);
  }
  // Proves that the refusal comes before any contact: the other server has a valid answer ready
  // but was never asked.
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
