// The server program when the platform fails it: once in front of a platform address that
// refuses connections, once in front of the fake platform answering what it answers when it
// refuses a question (a status other than 200: 403, 404, 500) or holds no playlist. A platform
// out of reach is its failure: the message page with the next steps and the JSON error object,
// both 502 and saying what went wrong. A refusal is the platform client's information error, in
// its own words ("Error: non 200 status code. Youtube API returned status code N."), with the
// status each route gives such an error; a playlist answer without one says "Could not extract
// playlistSidebarRenderer.". Ids and texts no question could carry are the client's mistake
// (400), refused before the platform is asked.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "lib/xml/document.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/content/search/processors.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/test_ca.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr const char* kQuery = "platform fails";
constexpr const char* kList = "PLplatformFails";
constexpr const char* kRefusedChannel = "UCplatformRefusesThisOne";
// A playlist the platform says does not exist, and one whose answer holds no playlist at all.
constexpr const char* kGoneList = "PLplatformSaysItIsGone";
constexpr const char* kEmptyList = "PLplatformAnswersNothing";
// A channel that exists, whose searches the platform refuses or answers unreadably.
constexpr const char* kSearchedChannel = "UCplatformFailsItsSearch";

// A loopback port bound but not listening: every connection to it is refused while it lives.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot bind a loopback socket");
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The platform's API answering `body` of `type` with `status` to a POST to `path` carrying `key`.
void write_exchange(const fs::path& folder, const std::string& name, const std::string& path, json::object key,
                    int status, const std::string& type, const std::string& body) {
  fs::create_directories(folder / name);
  key["context"] = json::object{};
  json::value exchange = {
      {"note", "Written by the test: the platform failing, or answering what it answers for nothing found."},
      {"request",
       {{"method", "POST"}, {"url", "https://www.youtube.com" + path + "?prettyPrint=false"}, {"body", key}}},
      {"response", {{"status", status}, {"headers", {{"content-type", type}}}, {"body", body}}}};
  std::ofstream(folder / name / "01.json") << json::serialize(exchange);
}

// The platform's web page at `path` (a GET) answering `status` with a page of its own.
void write_page(const fs::path& folder, const std::string& name, const std::string& path, int status) {
  fs::create_directories(folder / name);
  json::value exchange = {
      {"note", "Written by the test: a page of the platform's."},
      {"request", {{"method", "GET"}, {"url", "https://www.youtube.com" + path}, {"body", nullptr}}},
      {"response",
       {{"status", status}, {"headers", {{"content-type", "text/html; charset=utf-8"}}}, {"body", "<html></html>"}}}};
  std::ofstream(folder / name / "01.json") << json::serialize(exchange);
}

// The platform's API answering a page of its own with `status` to a POST to `path` carrying `key`.
void write_failure(const fs::path& folder, const std::string& name, const std::string& path, json::object key,
                   int status = 500) {
  write_exchange(folder, name, path, std::move(key), status, "text/html; charset=utf-8", "<html>Error</html>");
}

// The platform's search answer when nothing matches: a notice where the results would stand.
constexpr const char* kNoResults = R"({"estimatedResults":"0","contents":{"twoColumnSearchResultsRenderer":)"
                                   R"({"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":)"
                                   R"({"contents":[{"backgroundPromoRenderer":{"title":{"runs":[{"text":)"
                                   R"("No results found"}]},"bodyText":{"runs":[{"text":"Try different keywords )"
                                   R"(or remove search filters"}]}}}]}}]}}}}})";

enum class Platform { Refusing, Failing };

struct FailureCase {
  std::string name;
  Platform platform;
  std::string target;
  bool json;
  std::string sentence;  // how the answer begins to say what went wrong
};

// The two servers, one in front of a refusing address and one in front of the failing platform.
class PlatformServers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_folder = fs::temp_directory_path() / ("platform-failure-" + std::to_string(::getpid()));
    write_failure(work_folder, "search", "/youtubei/v1/search", {{"query", kQuery}});
    write_failure(work_folder, "playlist", "/youtubei/v1/browse", {{"browseId", std::string("VL") + kList}});
    write_failure(work_folder, "refusal", "/youtubei/v1/search", {{"query", "platform refuses"}}, 403);
    write_failure(work_folder, "channel-refusal", "/youtubei/v1/browse", {{"browseId", kRefusedChannel}}, 403);
    write_exchange(work_folder, "no-results", "/youtubei/v1/search", {{"query", "nothing matches"}}, 200,
                   "application/json; charset=UTF-8", kNoResults);
    write_exchange(work_folder, "garbled", "/youtubei/v1/search", {{"query", "platform garbles"}}, 200,
                   "application/json; charset=UTF-8", R"({"contents":5})");
    write_exchange(
        work_folder, "gone-list", "/youtubei/v1/browse", {{"browseId", std::string("VL") + kGoneList}}, 200,
        "application/json; charset=UTF-8",
        R"({"alerts":[{"alertRenderer":{"type":"ERROR","text":{"runs":[{"text":"The playlist does not exist."}]}}}]})");
    write_exchange(work_folder, "empty-list", "/youtubei/v1/browse", {{"browseId", std::string("VL") + kEmptyList}},
                   200, "application/json; charset=UTF-8", R"({"responseContext":{}})");
    // The channel's page says it exists; its searches fail.
    const auto channel_search = [](const std::string& text) {
      return json::object{
          {"continuation", Pavona::Search::Processors::channel_search_token(kSearchedChannel, text, 1)}};
    };
    write_page(work_folder, "searched-channel", std::string("/channel/") + kSearchedChannel, 200);
    write_failure(work_folder, "channel-search-refusal", "/youtubei/v1/browse", channel_search("platform refuses"),
                  403);
    write_exchange(work_folder, "channel-search-garbled", "/youtubei/v1/browse", channel_search("platform garbles"),
                   200, "application/json; charset=UTF-8", R"({"contents":5})");
    TestSupport::FakePlatform::Options options;
    options.case_folders = {work_folder};
    failing_platform = new TestSupport::FakePlatform(options);
    failing_server = new StartupTest::ReadyServer(failing_platform->environment());

    refusing = new RefusingPort;
    std::string resolve;
    for (const std::string& host : TestSupport::FakePlatform::hosts()) {
      if (!resolve.empty()) resolve += ',';
      resolve += host + ":443=127.0.0.1:" + std::to_string(refusing->port());
    }
    refusing_server = new StartupTest::ReadyServer(
        {{"NIMBREL_TEST_RESOLVE", resolve}, {"NIMBREL_TEST_CA_FILE", TestSupport::TestCA::instance().ca_file()}});
  }
  static void TearDownTestSuite() {
    delete refusing_server;
    delete refusing;
    delete failing_server;
    delete failing_platform;
    fs::remove_all(work_folder);
  }

  static StartupTest::ReadyServer& server(Platform platform) {
    return platform == Platform::Refusing ? *refusing_server : *failing_server;
  }

  static inline fs::path work_folder;
  static inline TestSupport::FakePlatform* failing_platform = nullptr;
  static inline StartupTest::ReadyServer* failing_server = nullptr;
  static inline RefusingPort* refusing = nullptr;
  static inline StartupTest::ReadyServer* refusing_server = nullptr;
};

class PlatformFailure : public PlatformServers, public testing::WithParamInterface<FailureCase> {};

TEST_P(PlatformFailure, IsToldAsTheFailureItIs) {
  const FailureCase& c = GetParam();
  StartupTest::ReadyServer& ready = server(c.platform);
  const HttpTest::Reply reply = ready.ask("GET", c.target);
  SCOPED_TRACE(ready.process().out());
  EXPECT_EQ(reply.status, 502) << reply.body.substr(0, 2000);

  if (c.json) {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const json::object error = json::parse(reply.body).as_object();
    // The cause alone: what the platform or the connection said is the log's.
    EXPECT_EQ(error.at("error").as_string(), c.sentence + ".") << reply.body;
    EXPECT_FALSE(error.contains("errorBacktrace")) << reply.body;
    return;
  }
  const Xml::Document page = Xml::Document::parse_html(reply.body);
  EXPECT_EQ(page.xpath_string("normalize-space(//p[@class='platform-failure'])"), c.sentence + ".") << reply.body;
  EXPECT_EQ(page.xpath_string("count(//div[@class='error_message'])"), "0");
  // The next steps: this page again, another instance, the platform.
  EXPECT_EQ(page.xpath_string("string(//div[@class='h-box']/ul/li[1]/a/@href)"), c.target);
  EXPECT_NE(page.xpath_string("string(//div[@class='h-box']/ul/li[2]/a/@href)"), "");
}

// What a route answers when the platform refuses its question or gives no playlist: the
// information error's message, word for word in every language (English and German here), with
// the status the route gives such an error. The troubleshooting page of the refusal's message is
// a stand-in until it is published: neither it nor the clause around it is written.
struct RefusalCase {
  std::string name;
  std::string target;
  bool json;
  int status;
  std::string message;
};

class RefusedRoute : public PlatformServers, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRoute, AnswersTheMessageWithTheRoutesStatus) {
  const RefusalCase& c = GetParam();
  for (const char* language : {"en-US", "de"}) {
    SCOPED_TRACE(language);
    const std::string target = c.target + (c.target.find('?') == std::string::npos ? "?hl=" : "&hl=") + language;
    const HttpTest::Reply reply = failing_server->ask("GET", target);
    EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 2000);
    EXPECT_EQ(reply.body.find("troubleshooting"), std::string::npos) << reply.body.substr(0, 2000);
    ASSERT_TRUE(Pavona::Addresses::is_stand_in(Pavona::Addresses::kPlatformErrorsDocsUrl));
    EXPECT_EQ(reply.body.find(Pavona::Addresses::kPlatformErrorsDocsUrl), std::string::npos);
    if (c.json) {
      EXPECT_EQ(reply.header("Content-Type"), "application/json");
      const json::object error = json::parse(reply.body).as_object();
      EXPECT_EQ(error.at("error").as_string(), c.message) << reply.body;
      EXPECT_FALSE(error.contains("errorBacktrace")) << reply.body;
      continue;
    }
    const Xml::Document page = Xml::Document::parse_html(reply.body);
    EXPECT_EQ(page.xpath_string("count(//div[@class='error_message'])"), "0") << reply.body;
    EXPECT_EQ(page.xpath_string("count(//p[@class='platform-failure'])"), "0") << reply.body;
    EXPECT_EQ(page.xpath_string("normalize-space(//div[@id='contents']/div[@class='h-box']/bdi)"), c.message)
        << reply.body.substr(0, 4000);
  }
}

std::string non_200(int status) {
  return "Error: non 200 status code. Youtube API returned status code " + std::to_string(status) + ".";
}

const std::string kNoSidebar = "Could not extract playlistSidebarRenderer.";
// A well-formed channel id the platform knows nothing of (the fake answers 404).
const std::string kNoChannel = "UCnoSuchChannelOnThePlatform";

INSTANTIATE_TEST_SUITE_P(
    PlatformFailure, RefusedRoute,
    testing::Values(
        RefusalCase{"FailingSearchPage", "/search?q=platform+fails", false, 500, non_200(500)},
        RefusalCase{"FailingSearchJson", "/api/v1/search?q=platform+fails", true, 400, non_200(500)},
        RefusalCase{"FailingPlaylistPage", std::string("/playlist?list=") + kList, false, 500, non_200(500)},
        RefusalCase{"FailingPlaylistJson", std::string("/api/v1/playlists/") + kList, true, 404, non_200(500)},
        RefusalCase{"RefusedSearchPage", "/search?q=platform+refuses", false, 500, non_200(403)},
        RefusalCase{"RefusedSearchJson", "/api/v1/search?q=platform+refuses", true, 400, non_200(403)},
        RefusalCase{"RefusedChannelPage", std::string("/channel/") + kRefusedChannel, false, 500, non_200(403)},
        RefusalCase{"RefusedChannelJson", std::string("/api/v1/channels/") + kRefusedChannel, true, 500, non_200(403)},
        RefusalCase{"RefusedChannelVideosJson", std::string("/api/v1/channels/") + kRefusedChannel + "/videos", true,
                    500, non_200(403)},
        RefusalCase{"RefusedChannelSearchJson",
                    std::string("/api/v1/channels/") + kSearchedChannel + "/search?q=platform+refuses", true, 400,
                    non_200(403)},
        RefusalCase{"MissingChannelPage", "/channel/" + kNoChannel, false, 500, non_200(404)},
        RefusalCase{"MissingChannelVideosPage", "/channel/" + kNoChannel + "/videos", false, 500, non_200(404)},
        RefusalCase{"MissingChannelJson", "/api/v1/channels/" + kNoChannel, true, 500, non_200(404)},
        RefusalCase{"MissingCommunityPage", "/channel/" + kNoChannel + "/community", false, 500, non_200(404)},
        RefusalCase{"MissingCommunityJson", "/api/v1/channels/" + kNoChannel + "/community", true, 500, non_200(404)},
        // A hashtag the platform has no page for (the fake answers 404 to what it has no recording of).
        RefusalCase{"MissingHashtagPage", "/hashtag/platformRefuses", false, 500, non_200(404)},
        RefusalCase{"MissingHashtagJson", "/api/v1/hashtag/platformRefuses", true, 400, non_200(404)},
        // An answer without a playlist, whether or not it holds the platform's alert.
        RefusalCase{"GonePlaylistPage", std::string("/playlist?list=") + kGoneList, false, 500, kNoSidebar},
        RefusalCase{"GonePlaylistJson", std::string("/api/v1/playlists/") + kGoneList, true, 404, kNoSidebar},
        RefusalCase{"EmptyPlaylistPage", std::string("/playlist?list=") + kEmptyList, false, 500, kNoSidebar},
        RefusalCase{"EmptyPlaylistJson", std::string("/api/v1/playlists/") + kEmptyList, true, 404, kNoSidebar}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// What the search API and the search in one channel answer besides the platform's refusal: the
// request's own mistake 400 without asking the platform, a channel that does not exist 404 as
// the search page answers it, an answer of the platform's the server cannot read 500 (the
// server's fault, with the report), and nothing found or nothing asked an empty list.
struct SearchCase {
  std::string name;
  std::string target;
  int status;
  std::string body;  // the answer, or what its error object's message begins with
};

class SearchAnswer : public PlatformServers, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchAnswer, IsTheOneItsCauseCallsFor) {
  const SearchCase& c = GetParam();
  const std::size_t asked = failing_platform->requests().size();
  const HttpTest::Reply reply = failing_server->ask("GET", c.target);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  if (c.status == 200) {
    EXPECT_EQ(reply.body, c.body);
    return;
  }
  const json::object error = json::parse(reply.body).as_object();
  EXPECT_TRUE(error.at("error").as_string().starts_with(c.body)) << reply.body;
  if (c.status == 500) {
    EXPECT_TRUE(error.contains("errorBacktrace")) << reply.body;
  }
  if (c.status == 400) {
    EXPECT_EQ(failing_platform->requests().size(), asked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PlatformFailure, SearchAnswer,
    testing::Values(
        SearchCase{"NothingFound", "/api/v1/search?q=nothing+matches", 200, "[]"},
        SearchCase{"NoSuchChannel", "/api/v1/search?q=x&channel=nobodyHere", 404,
                   "Unable to find channel with id of 'nobodyHere'."},
        SearchCase{"UnreadableAnswer", "/api/v1/search?q=platform+garbles", 500, ""},
        SearchCase{"HashtagPagePastTheOffsets", "/api/v1/hashtag/music?page=99999999", 400, "Arithmetic overflow"},
        SearchCase{"ChannelSearchOfNoText", std::string("/api/v1/channels/") + kSearchedChannel + "/search?q=", 200,
                   "[]"},
        SearchCase{"ChannelSearchInNoSuchChannel", "/api/v1/channels/nobodyHere/search?q=x", 404,
                   "Unable to find channel with id of 'nobodyHere'."},
        SearchCase{"ChannelSearchUnreadableAnswer",
                   std::string("/api/v1/channels/") + kSearchedChannel + "/search?q=platform+garbles", 500, ""}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

const std::string kUnreachable = "The video platform could not be reached";

INSTANTIATE_TEST_SUITE_P(PlatformFailure, PlatformFailure,
                         testing::Values(FailureCase{"RefusedSearchPage", Platform::Refusing,
                                                     "/search?q=platform+fails", false, kUnreachable},
                                         FailureCase{"RefusedSearchJson", Platform::Refusing,
                                                     "/api/v1/search?q=platform+fails", true, kUnreachable},
                                         FailureCase{"RefusedPlaylistPage", Platform::Refusing,
                                                     std::string("/playlist?list=") + kList, false, kUnreachable},
                                         FailureCase{"RefusedPlaylistJson", Platform::Refusing,
                                                     std::string("/api/v1/playlists/") + kList, true, kUnreachable}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Values no question to the platform could carry: ids no channel or playlist could have, texts
// that are not UTF-8, a continuation longer than any of the platform's. Each is the client's
// mistake (400), answered before the platform is asked and never as the server's fault.
struct HostileCase {
  std::string name;
  std::string target;
  bool json;
};

class HostileValue : public PlatformServers, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileValue, IsTheClientsMistakeAndAsksNothing) {
  const HostileCase& c = GetParam();
  const std::size_t asked = failing_platform->requests().size();
  const HttpTest::Reply reply = failing_server->ask("GET", c.target);
  EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 2000);
  EXPECT_EQ(failing_platform->requests().size(), asked);
  EXPECT_EQ(reply.body.find("errorBacktrace"), std::string::npos) << reply.body.substr(0, 2000);
  if (c.json) {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_FALSE(json::parse(reply.body).as_object().at("error").as_string().empty()) << reply.body;
    return;
  }
  const Xml::Document page = Xml::Document::parse_html(reply.body);
  EXPECT_EQ(page.xpath_string("count(//div[@class='error_message'])"), "0") << reply.body;
}

INSTANTIATE_TEST_SUITE_P(
    PlatformFailure, HostileValue,
    testing::Values(HostileCase{"ChannelJson", "/api/v1/channels/UC%FF", true},
                    HostileCase{"ChannelVideosJson", "/api/v1/channels/UC%FF/videos", true},
                    HostileCase{"OverlongChannelJson", "/api/v1/channels/UC" + std::string(300, 'x'), true},
                    HostileCase{"ChannelPage", "/channel/UC%FF", false},
                    HostileCase{"ChannelVideosPage", "/channel/%FF/videos", false},
                    HostileCase{"ChannelBlankPage", "/channel/UC%20x", false},
                    HostileCase{"PlaylistPage", "/playlist?list=%FF", false},
                    HostileCase{"PlaylistJson", "/api/v1/playlists/%FF", true},
                    HostileCase{"SearchPage", "/search?q=%FF%FE", false},
                    HostileCase{"SearchJson", "/api/v1/search?q=%FF%FE", true},
                    HostileCase{"OverlongSurrogateSearchJson", "/api/v1/search?q=%ED%A0%80", true},
                    HostileCase{"OverlongContinuationJson",
                                "/api/v1/comments/aaaaaaaaaaa?continuation=" + std::string(6000, 'A'), true}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
