/*
 * Checks which headers are added to requests for the platform, and for which hosts. One group
 * calls add_yt_headers on a bare request and compares the resulting fields, with the random source
 * replaced so that the consent number is known. The others check the number's range, the error for
 * a bad cookie and the host test, and finally send real requests through clients from make_client
 * to see that the headers depend on the client's host.
 */
#include "server/platform/yt_backend/yt_headers.hpp"

#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <string>
#include <utility>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;
namespace HttpClient = Pavona::HttpClient;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kBrowser(Pavona::YtBackend::kBrowserUserAgent);
// These three values are spelled out here, so changing them in the server makes the cases fail.
// Both user agents, in contrast, are taken from the server's own constants.
const std::string kCharset = "ISO-8859-1,utf-8;q=0.7,*;q=0.7";
const std::string kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const std::string kLanguage = "en-us,en;q=0.5";

// The configured cookies go into the configuration, the given fields are on the request
// beforehand, and the wanted fields are the complete list afterwards.
struct HeaderCase {
  const char* name;
  std::vector<Pavona::Cookie> configured;
  Fields given;
  Fields want;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// Keeps the order and any repeated names, so comparing the result also checks where a field stands
// and that none appears twice by mistake.
Fields fields_of(const Pavona::Web::Headers& headers) {
  Fields out;
  for (const auto& f : headers) out.emplace_back(f.name, f.value);
  return out;
}

class AddYtHeaders : public Fixture, public testing::WithParamInterface<HeaderCase> {};
class HeaderTest : public Fixture {};

}  // namespace

TEST_P(AddYtHeaders, CompleteTheRequest) {
  Pavona::Config config;
  for (const auto& cookie : GetParam().configured) config.cookies.add(cookie);
  configure(config);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;
  // Always returns 421, which makes the cookie end in "PENDING+421", and records the bounds it was
  // asked for.
  Pavona::YtBackend::set_random_source([&draws](std::uint64_t low, std::uint64_t high) {
    draws.emplace_back(low, high);
    return 421;
  });
  HttpClient::Request request;
  for (const auto& [name, value] : GetParam().given) request.headers.add(name, value);
  Pavona::YtBackend::add_yt_headers(request);
  EXPECT_EQ(fields_of(request.headers), GetParam().want);
  // Exactly one draw is allowed per request, with the bounds 100 and 999.
  EXPECT_EQ(draws, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100, 999}}));
}

// Fields already present keep their place, and missing ones are appended in the order
// Accept-Charset, Accept, Accept-Language, Cookie. The cookie value is each configured cookie
// followed by "; ", then the request's own cookies, then "; CONSENT=PENDING+" and the number. With
// a=1 and b=2 but no request cookie this gives "a=1; b=2; ; CONSENT=PENDING+421", and with nothing
// at all the value starts with "; ". Several request cookie lines become one, joined by a comma,
// at the place of the first. The client library's default agent is replaced, while any other agent
// is kept.
INSTANTIATE_TEST_SUITE_P(Cases, AddYtHeaders,
                         testing::Values(HeaderCase{"client_default_agent_replaced",
                                                    {},
                                                    {{"Host", "www.youtube.com"},
                                                     {"User-Agent", std::string(HttpClient::kDefaultUserAgent)}},
                                                    {{"Host", "www.youtube.com"},
                                                     {"User-Agent", kBrowser},
                                                     {"Accept-Charset", kCharset},
                                                     {"Accept", kAccept},
                                                     {"Accept-Language", kLanguage},
                                                     {"Cookie", "; CONSENT=PENDING+421"}}},
                                         HeaderCase{"own_agent_and_accept_kept",
                                                    {},
                                                    {{"User-Agent", "MyAgent/1"}, {"Accept", "*/*"}},
                                                    {{"User-Agent", "MyAgent/1"},
                                                     {"Accept", "*/*"},
                                                     {"Accept-Charset", kCharset},
                                                     {"Accept-Language", kLanguage},
                                                     {"Cookie", "; CONSENT=PENDING+421"}}},
                                         HeaderCase{"configured_cookies_without_request_cookie",
                                                    {{"a", "1"}, {"b", "2"}},
                                                    {{"User-Agent", "x"}},
                                                    {{"User-Agent", "x"},
                                                     {"Accept-Charset", kCharset},
                                                     {"Accept", kAccept},
                                                     {"Accept-Language", kLanguage},
                                                     {"Cookie", "a=1; b=2; ; CONSENT=PENDING+421"}}},
                                         HeaderCase{"configured_cookies_and_request_cookie",
                                                    {{"a", "1"}, {"b", "2"}},
                                                    {{"Cookie", "x=y"}, {"User-Agent", "x"}},
                                                    {{"Cookie", "a=1; b=2; x=y; CONSENT=PENDING+421"},
                                                     {"User-Agent", "x"},
                                                     {"Accept-Charset", kCharset},
                                                     {"Accept", kAccept},
                                                     {"Accept-Language", kLanguage}}},
                                         HeaderCase{"two_request_cookie_lines_joined",
                                                    {},
                                                    {{"Cookie", "x=y"}, {"User-Agent", "x"}, {"Cookie", "z=w"}},
                                                    {{"Cookie", "x=y,z=w; CONSENT=PENDING+421"},
                                                     {"User-Agent", "x"},
                                                     {"Accept-Charset", kCharset},
                                                     {"Accept", kAccept},
                                                     {"Accept-Language", kLanguage}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeaderTest, ConsentNumberIsThreeDigitsFrom100To999) {
  // The number is random, so one request would say little about its range; many repeats make a
  // value outside it likely to show.
  for (int i = 0; i < 300; ++i) {
    HttpClient::Request request;
    Pavona::YtBackend::add_yt_headers(request);
    const std::string cookie(request.headers.get("Cookie").value());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    ASSERT_EQ(cookie.rfind("; CONSENT=PENDING+", 0), 0u) << cookie;
    // The prefix is 18 characters long, so the number starts at index 18. stoi stops at the first
    // character that is not a digit, which is why the total length of 18 + 3 = 21 is checked as
    // well.
    const int n = std::stoi(cookie.substr(18));
    ASSERT_EQ(cookie.size(), 21u) << cookie;
    ASSERT_GE(n, 100);
    ASSERT_LE(n, 999);
  }
}

TEST_F(HeaderTest, AConfiguredCookieWithAControlCharacterFailsTheRequest) {
  Pavona::Config config;
  // The newline is a real control character here; in a header it would end the line and start
  // another.
  config.cookies.add({"a", "1\n2"});
  configure(config);
  HttpClient::Request request;
  try {
    // The error is raised while the headers are being added, before there is a client or a
    // connection.
    Pavona::YtBackend::add_yt_headers(request);
    FAIL() << "no error";
  } catch (const HttpClient::RequestError& e) {
    // The message shows the character in escaped form, as a backslash and an n, so it stays on one
    // line.
    EXPECT_STREQ(e.what(), "Header content contains invalid character '\\n'");
  }
}

// A match has to begin at the start of the host or right after a dot: "notyoutube.com" ends in the
// domain's text but is refused. Letter case is ignored, a host shorter than the domain such as
// "ube.com" is refused, and an empty label in front, as in ".youtube.com", still counts as a
// subdomain.
TEST(PlatformHost, IsTheMainDomainOrASubdomainOfIt) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"www.youtube.com", true}, {"youtube.com", true},       {"music.youtube.com", true},     {"M.YouTube.com", true},
      {"notyoutube.com", false}, {"evil-youtube.com", false}, {"youtube.com.evil.org", false}, {"youtube.co", false},
      {"ube.com", false},        {"i.ytimg.com", false},      {"companion.test", false},       {".youtube.com", true},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(Pavona::YtBackend::is_platform_host(host), want) << host;
}

namespace {

// The URL is taken by value so that it lives in the coroutine's frame.
Task<HttpClientTest::Recorded> send_from_client_for(std::string url, FakeOrigin& origin) {
  std::unique_ptr<HttpClient::Client> client = co_await Pavona::YtBackend::make_client(Pavona::Web::Url::parse(url));
  // The request is left bare, so whatever else arrives was added on the client's side.
  HttpClient::Request request;
  HttpClient::Response response = co_await client->exec(request);
  // Reading the answer to its end means the origin has already handled the request, so the last
  // recorded one is the one just sent.
  co_await response.read_body(1024);
  co_return origin.requests().back();
}

}  // namespace

TEST_F(HeaderTest, OnlyClientsForThePlatformDomainSendItsHeaders) {
  start_platform([](const Recorded&) { return Reply{answer("ok")}; });
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://www.youtube.com", true}, {"https://music.youtube.com", true}, {"https://notyoutube.com", false},
      {"https://companion.test", false}, {"https://i.ytimg.com", false},
  };
  for (const auto& [url, platform_headers] : cases) {
    // A copy of url: the lint's clang cannot capture a structured binding.
    Recorded sent = TestSupport::run([&, url = url]() { return send_from_client_for(url, platform()); });
    EXPECT_EQ(sent.header("Cookie").has_value(), platform_headers) << url;
    EXPECT_EQ(sent.header("Accept-Language").has_value(), platform_headers) << url;
    // Checks both directions: platform hosts get the browser's agent, and other hosts get the
    // library's default, not merely something different.
    EXPECT_EQ(sent.header("User-Agent"), platform_headers ? kBrowser : std::string(HttpClient::kDefaultUserAgent))
        << url;
  }
}
