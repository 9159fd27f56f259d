/*
 * Starts a fake of the video platform, sends it requests through the server's own HTTP client and
 * compares the answers with recorded exchanges. Requests go over TLS to a platform host name,
 * which the overrides lead to the fake, or over plain HTTP to the companion port on 127.0.0.1.
 * Recordings come from the default fixtures or from small ones written to a temporary folder. The
 * fake's request log then tells which key and recording were used. Repeated requests for one key
 * can get different answers, so each test builds a fake of its own.
 */
#include "tests/support/fake_platform/fake_platform.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/platform/http_client/client.hpp"
#include "tests/support/fake_platform/gzip.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/test_ca.hpp"

namespace {

using Pavona::Core::Task;
using TestSupport::FakePlatform;
using TestSupport::PlatformExchange;
using TestSupport::PlatformFixtures;
using TestSupport::PlatformRequestKey;
using TestSupport::RequestLogEntry;
namespace Client = Pavona::HttpClient;
namespace Net = Pavona::Net;
namespace fs = std::filesystem;

// The parts of a response the tests compare, copied out because the client and the response are
// gone once send finishes.
struct Answer {
  int status = 0;
  std::string content_type;
  // The header as it was sent, or "" when there was none. It can say "gzip" although body is
  // already unpacked.
  std::string content_encoding;
  std::string body;
};

// The host and the request are taken by value and so live in the coroutine's own frame. The
// overrides are only referenced: the caller must keep them alive until the task is done.
Task<Answer> send(const Net::HostOverrides& overrides, std::string host, std::uint16_t port, bool tls,
                  Client::Request request) {
  Client::Client client(std::move(host), port, tls, overrides);
  Client::Response response = co_await client.exec(request);
  Answer answer;
  answer.status = response.status();
  answer.content_type = response.headers().get("Content-Type").value_or("");
  answer.content_encoding = response.headers().get("Content-Encoding").value_or("");
  // Decoding here lets the tests compare the body directly with a recorded text. The limit is 64
  // << 20 = 67108864 bytes.
  answer.body = co_await response.read_decoded_body(64 << 20);
  co_return answer;
}

// Over TLS to port 443 of `host`, which the overrides send to the fake.
Answer ask(const Net::HostOverrides& overrides, const std::string& host, Client::Request request) {
  // Capturing by reference is enough because run returns the finished Answer and not a task that
  // would still need these arguments.
  return TestSupport::run([&] { return send(overrides, host, 443, true, request); });
}

Answer ask_companion(const FakePlatform& fake, Client::Request request) {
  // The companion is addressed by number, so no host name has to be redirected.
  Net::HostOverrides none({});
  return TestSupport::run([&] { return send(none, "127.0.0.1", fake.companion_port(), false, request); });
}

// The target holds the path and query only; the host is chosen by ask or ask_companion.
Client::Request post(std::string target, const boost::json::value& body) {
  Client::Request request;
  request.method = "POST";
  request.target = std::move(target);
  request.headers.set("Content-Type", "application/json; charset=UTF-8");
  request.body = Json::write(body);
  return request;
}

// Leaves the method at the request's default. The tests that match GET recordings rely on that
// being GET.
Client::Request get(std::string target) {
  Client::Request request;
  request.target = std::move(target);
  return request;
}

// Puts the recorded path and query together again: "/complete/search" and "q=a" give
// "/complete/search?q=a", while an empty query adds no question mark.
std::string target_of(const PlatformExchange& exchange) {
  std::string query = exchange.request.query();
  return exchange.request.path() + (query.empty() ? "" : "?" + query);
}

// The exchanges of the default recordings whose key no other recording shares, so that a
// fake serving all of them answers each with exactly that recording.
std::vector<PlatformExchange> exchanges_with_unique_keys() {
  // Works in two passes, because whether a key is unique is known only after the last recording
  // has been counted. The host is not part of the key, so recordings that differ in nothing but
  // their host drop out together.
  PlatformFixtures fixtures;
  std::vector<PlatformExchange> all;
  std::map<std::string, int> uses;
  for (const std::string& name : fixtures.cases()) {
    for (PlatformExchange& exchange : fixtures.exchanges(name)) {
      PlatformRequestKey key = exchange.request.key();
      // The zero bytes keep the parts apart: without them "ab" + "c" and "a" + "bc" would count as
      // one key. The second pass must build the string in the same way to find its count.
      ++uses[key.path + '\0' + key.field + '\0' + key.value];
      // Moving empties the exchange, so its key has to be taken first.
      all.push_back(std::move(exchange));
    }
  }
  std::vector<PlatformExchange> unique;
  for (PlatformExchange& exchange : all) {
    PlatformRequestKey key = exchange.request.key();
    if (uses[key.path + '\0' + key.field + '\0' + key.value] == 1) {
      unique.push_back(std::move(exchange));
    }
  }
  return unique;
}

// A folder of hand-made recordings in the fixtures' format.
class CaseFolder {
 public:
  CaseFolder() {
    // mkdtemp replaces the X's inside this string, which therefore cannot be const.
    std::string pattern = (fs::temp_directory_path() / "fake-cases-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~CaseFolder() {
    // Cleaning up is best effort: a failure ends in the error code, since throwing from a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& path() const { return root_; }

  // Writes cases/<case_name>/<file_name>; a name ending in ".gz" is written compressed.
  void add(const std::string& case_name, const std::string& file_name, const std::string& method,
           const std::string& url, const boost::json::value& body, int status, const std::string& content_type,
           const std::string& answer) {
    // The request body is stored as JSON, with null for a request that has none, while the answer
    // below is stored as a plain string even when its text is JSON.
    boost::json::object request{{"method", method}, {"url", url}, {"body", body}};
    boost::json::object response{
        {"status", status}, {"headers", boost::json::object{{"content-type", content_type}}}, {"body", answer}};
    std::string text = Json::write(boost::json::object{{"request", request}, {"response", response}});
    // The suffix alone decides about compression, so a test picks the stored form by the name it
    // gives the file.
    if (file_name.ends_with(".gz")) text = TestSupport::gzip(text);
    // An existing folder is no error here, so add can be called several times for one case.
    fs::create_directories(root_ / "cases" / case_name);
    // Binary mode leaves compressed bytes as they are. The stream is a temporary and closes at the
    // end of the statement, so the file is complete when add returns.
    std::ofstream(root_ / "cases" / case_name / file_name, std::ios::binary) << text;
  }

 private:
  fs::path root_;
};

// Assigns the list of folders instead of appending to it. The tests declare the folder before the
// fake, so it is removed only after the fake is gone.
FakePlatform::Options options_for(const CaseFolder& folder) {
  FakePlatform::Options options;
  options.case_folders = {folder.path()};
  return options;
}

// A client context to send in place of the recorded one. Boost.JSON reads a braced list as an
// object when its elements are pairs that begin with a string, which is what happens at each level
// here.
const boost::json::value kOtherClient = {
    {"client", {{"clientName", "WEB"}, {"clientVersion", "2.20260722.01.00"}, {"hl", "en"}}}};

}  // namespace

// The parameter is the API path, without a query.
class FakePlatformPosts : public testing::TestWithParam<std::string> {};

// For each API path, a recording whose key no other recording shares is asked for with
// another client context and must come back as recorded.
TEST_P(FakePlatformPosts, AnswerRecordedPostsExactlyWhateverContextTheClientSends) {
  const std::string& path = GetParam();
  const std::vector<PlatformExchange> unique = exchanges_with_unique_keys();
  // A recording whose key has an empty field is passed over, as it would be matched by its path
  // alone and not by anything in the body.
  auto found = std::find_if(unique.begin(), unique.end(), [&](const PlatformExchange& e) {
    return e.request.method == "POST" && e.request.path() == path && !e.request.key().field.empty();
  });
  // The set of recordings can change, so a path without a suitable one is skipped and does not
  // fail.
  if (found == unique.end()) GTEST_SKIP() << "no recording with a key of its own for " << path;
  FakePlatform fake;
  Net::HostOverrides overrides = fake.host_overrides();
  boost::json::value body = found->request.body;
  // Overwrites the recorded context and leaves the fields the key is made from. A fake that
  // compared whole bodies would find nothing.
  body.as_object()["context"] = kOtherClient;

  Answer answer = ask(overrides, "www.youtube.com", post(path + "?prettyPrint=false", body));

  SCOPED_TRACE(found->case_name + "/" + found->file_name);
  EXPECT_EQ(answer.status, found->response.status);
  EXPECT_EQ(answer.content_type, found->response.header("content-type").value_or(""));
  EXPECT_EQ(answer.content_encoding, "gzip");
  // Comparing inside EXPECT_TRUE keeps both bodies, which can be very long, out of the failure
  // message.
  EXPECT_TRUE(answer.body == found->response.body) << "body differs from the recording";
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests().back().key, found->request.key());
  EXPECT_EQ(fake.requests().back().recording, found->case_name + "/" + found->file_name);
  // The request was sent with a query, but count takes the bare path.
  EXPECT_EQ(fake.count(path), 1u);
}

INSTANTIATE_TEST_SUITE_P(Paths, FakePlatformPosts,
                         testing::Values("/youtubei/v1/search", "/youtubei/v1/next", "/youtubei/v1/browse",
                                         "/youtubei/v1/navigation/resolve_url"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Keeps what follows the last slash, so
                           // "/youtubei/v1/navigation/resolve_url" becomes "resolve_url". Slashes
                           // are not allowed in a googletest name.
                           return info.param.substr(info.param.rfind('/') + 1);
                         });

TEST(FakePlatform, AnswersRecordedPagesByTheirQueryStringOnTheirHost) {
  std::vector<PlatformExchange> pages;
  for (PlatformExchange& exchange : exchanges_with_unique_keys()) {
    if (exchange.request.method == "GET") pages.push_back(std::move(exchange));
  }
  if (pages.empty()) GTEST_SKIP() << "no GET recording with a key of its own";
  FakePlatform fake;
  Net::HostOverrides overrides = fake.host_overrides();
  // One fake can serve the pages in turn because their keys are unique: no request uses up or
  // changes the answer of another.
  for (const PlatformExchange& exchange : pages) {
    Answer answer = ask(overrides, exchange.request.host(), get(target_of(exchange)));
    SCOPED_TRACE(exchange.case_name + "/" + exchange.file_name);
    EXPECT_EQ(answer.status, exchange.response.status);
    EXPECT_EQ(answer.content_type, exchange.response.header("content-type").value_or(""));
    EXPECT_TRUE(answer.body == exchange.response.body) << "body differs from the recording";
    // The connection really goes to the fake, so the log has to show the host the client asked for
    // and not the address it reached.
    EXPECT_EQ(fake.requests().back().host, exchange.request.host());
  }
}

TEST(FakePlatform, UnknownRequestIsNotFoundAndTheLogNamesTheKey) {
  FakePlatform fake;
  Net::HostOverrides overrides = fake.host_overrides();
  boost::json::value body = {{"context", kOtherClient}, {"browseId", "UCnothingRecordedHere"}};

  Answer answer = ask(overrides, "m.youtube.com", post("/youtubei/v1/browse?prettyPrint=false", body));

  EXPECT_EQ(answer.status, 404);
  // The answer itself names the field and value that were looked for, so a failing test shows
  // which recording it lacks.
  EXPECT_NE(answer.body.find("browseId=\"UCnothingRecordedHere\""), std::string::npos) << answer.body;
  std::vector<RequestLogEntry> log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  // The logged target keeps its query, while the path inside the key has lost it.
  EXPECT_EQ(log[0], (RequestLogEntry{"POST",
                                     "m.youtube.com",
                                     "/youtubei/v1/browse?prettyPrint=false",
                                     {"/youtubei/v1/browse", "browseId", "UCnothingRecordedHere"},
                                     404,
                                     "",
                                     ""}));
}

TEST(FakePlatform, ServesTheRecordingsOfOneKeyInOrderThenRepeatsTheLast) {
  CaseFolder folder;
  const std::string url = "https://www.youtube.com/youtubei/v1/browse?prettyPrint=false";
  const boost::json::value key = {{"browseId", "FEpaging"}};
  // The three files share one key, and their names set the order in which they are served. The
  // second has status 500 and the third is compressed; neither may change its turn.
  folder.add("paging", "01.json", "POST", url, key, 200, "application/json", R"({"page":1})");
  folder.add("paging", "02.json", "POST", url, key, 500, "application/json", R"({"page":2})");
  folder.add("paging", "03.json.gz", "POST", url, key, 200, "application/json", R"({"page":3})");
  FakePlatform fake(options_for(folder));
  Net::HostOverrides overrides = fake.host_overrides();

  std::vector<std::pair<int, std::string>> answers;
  // Four requests meet three recordings, so the answers are pages 1, 2, 3 and then 3 again.
  for (int i = 0; i < 4; ++i) {
    boost::json::value body = {{"context", kOtherClient}, {"browseId", "FEpaging"}};
    // The recorded URL has a prettyPrint query and this target has none, yet they match: the query
    // is not part of the key of this POST.
    Answer answer = ask(overrides, "www.youtube.com", post("/youtubei/v1/browse", body));
    answers.emplace_back(answer.status, answer.body);
  }

  const std::vector<std::pair<int, std::string>> want = {
      {200, R"({"page":1})"}, {500, R"({"page":2})"}, {200, R"({"page":3})"}, {200, R"({"page":3})"}};
  EXPECT_EQ(answers, want);
  EXPECT_EQ(fake.count("/youtubei/v1/browse"), 4u);
}

TEST(FakePlatform, RecordingsOfOneKeyFromTwoHostsAnswerForTheirOwnHost) {
  CaseFolder folder;
  // Both recordings have the same path and query, so nothing but the host can tell them apart.
  folder.add("suggest", "01.json", "GET", "https://suggestqueries.google.com/complete/search?q=a", nullptr, 200,
             "text/javascript", "google");
  folder.add("suggest", "02.json", "GET", "https://suggestqueries-clients6.youtube.com/complete/search?q=a", nullptr,
             200, "text/javascript", "youtube");
  FakePlatform fake(options_for(folder));
  Net::HostOverrides overrides = fake.host_overrides();

  struct Case {
    std::string host;
    std::string want;
  };
  const std::vector<Case> cases = {{"suggestqueries-clients6.youtube.com", "youtube"},
                                   {"suggestqueries.google.com", "google"},
                                   {"suggestqueries-clients6.youtube.com", "youtube"},
                                   {"www.youtube.com", "google"}};
  for (const Case& c : cases) {
    Answer answer = ask(overrides, c.host, get("/complete/search?q=a"));
    EXPECT_EQ(answer.body, c.want) << c.host;
    EXPECT_EQ(answer.content_type, "text/javascript");
  }
}

TEST(FakePlatform, EnvironmentSendsEveryPlatformHostToTheFakeOverVerifiedTls) {
  FakePlatform fake;
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : fake.environment()) env[name] = value;
  ASSERT_TRUE(env.contains("NIMBREL_TEST_RESOLVE"));
  EXPECT_EQ(env["NIMBREL_TEST_CA_FILE"], TestSupport::TestCA::instance().ca_file());
  // Built from the text of the two variables and not taken from host_overrides(), so the written
  // form and its parsing are tested as well.
  Net::HostOverrides overrides(Net::parse_host_overrides(env["NIMBREL_TEST_RESOLVE"]), env["NIMBREL_TEST_CA_FILE"]);

  for (const std::string& host : FakePlatform::hosts()) {
    // A health check needs no recording, so a status of 200 depends on the connection alone.
    Answer answer = ask(overrides, host, get("/healthz"));
    EXPECT_EQ(answer.status, 200) << host;
  }
}

struct CompanionCase {
  std::string name;
  // nullopt sends no Authorization header at all, which is not the same as sending an empty one.
  std::optional<std::string> authorization;
  boost::json::value body;
  int want_status;
};

// googletest finds this by the argument's type and prints the case's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const CompanionCase& c, std::ostream* os) { *os << c.name; }

class FakeCompanion : public testing::TestWithParam<CompanionCase> {};

// One video recorded three ways: a partial player answer, an unplayable one from the player
// endpoint and a playable one inside a reel answer. The companion gives the playable one.
TEST_P(FakeCompanion, PlayerEndpointChecksTheBearerKey) {
  const CompanionCase& c = GetParam();
  CaseFolder folder;
  const std::string player = "https://www.youtube.com/youtubei/v1/player?prettyPrint=false";
  const boost::json::value video = {{"videoId", "vid00000001"}};
  // Has the video's details but no playability status, so it must not win just by being the first
  // recording of this video.
  folder.add("video", "01.json", "POST", player, video, 200, "application/json",
             R"({"videoDetails":{"videoId":"vid00000001"}})");
  folder.add("video", "02.json", "POST", player, video, 200, "application/json",
             R"({"playabilityStatus":{"status":"UNPLAYABLE"}})");
  // Here the video id sits under playerRequest and the player answer under playerResponse. The
  // fake has to look inside both to connect this recording with the video.
  folder.add("video", "03.json", "POST",
             "https://youtubei.googleapis.com/youtubei/v1/reel/reel_item_watch?prettyPrint=false",
             {{"playerRequest", {{"videoId", "vid00000001"}}}}, 200, "application/json",
             R"({"playerResponse":{"playabilityStatus":{"status":"OK"},"videoDetails":{"videoId":"vid00000001"}}})");
  FakePlatform::Options options = options_for(folder);
  // The bare key; a client has to send it after the word "Bearer".
  options.companion_key = "0123456789abcdef";
  FakePlatform fake(options);

  Client::Request request = post("/companion/youtubei/v1/player", c.body);
  if (c.authorization) request.headers.set("Authorization", *c.authorization);
  Answer answer = ask_companion(fake, request);

  EXPECT_EQ(answer.status, c.want_status) << answer.body;
  if (c.want_status == 200) {
    boost::json::value document = Json::parse(answer.body);
    // The status is read at the top of the document, so the playable answer has to come without
    // its playerResponse wrapper.
    EXPECT_EQ(Json::as_string(Json::at(document, {"playabilityStatus", "status"})), "OK");
    EXPECT_EQ(Json::as_string(Json::at(document, {"videoDetails", "videoId"})), "vid00000001");
  }
  // Refused requests are logged too, with the status they were given.
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].status, c.want_status);
}

// WrongKey differs from the right key in the case of its last letter, so the comparison must
// respect case. KeyWithoutBearer sends the right key and is still refused. With a valid key, an
// unrecorded video gives 404, while a body that has "id" instead of "videoId" gives 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeCompanion,
    testing::Values(CompanionCase{"RightKey", "Bearer 0123456789abcdef", {{"videoId", "vid00000001"}}, 200},
                    CompanionCase{"NoKey", std::nullopt, {{"videoId", "vid00000001"}}, 401},
                    CompanionCase{"WrongKey", "Bearer 0123456789abcdeF", {{"videoId", "vid00000001"}}, 401},
                    CompanionCase{"KeyWithoutBearer", "0123456789abcdef", {{"videoId", "vid00000001"}}, 401},
                    CompanionCase{"UnknownVideo", "Bearer 0123456789abcdef", {{"videoId", "vid00000002"}}, 404},
                    CompanionCase{"NoVideoId", "Bearer 0123456789abcdef", {{"id", "vid00000001"}}, 400}),
    [](const testing::TestParamInfo<CompanionCase>& info) { return info.param.name; });

TEST(FakeCompanionHealth, AnswersOverPlainHttp) {
  FakePlatform fake;
  EXPECT_EQ(fake.companion_url(), "http://127.0.0.1:" + std::to_string(fake.companion_port()) + "/companion");
  // Sends no Authorization header: unlike the player endpoint, the health check is answered
  // without one.
  Answer answer = ask_companion(fake, get("/healthz"));
  EXPECT_EQ(answer.status, 200);
}
