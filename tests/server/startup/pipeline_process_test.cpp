// The real server program against a real PostgreSQL database, asked by HTTP: the headers of
// each family of answers, HEAD against GET, compression, the static files with ranges,
// validators and ".gz" siblings, and the answers for paths that no route serves (short links
// resolved through the fake platform).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/base/pg/pool.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/inflate.hpp"
#include "tests/support/run.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace {

namespace fs = std::filesystem;
using Pavona::Core::Task;

// The folder is fixed at build time. The server is started on it and the tests read the expected
// bytes from it, so both sides see the same files.
const fs::path kAssets = NIMBREL_ASSETS_DIR;
constexpr const char* kStyle = "/css/pure-min.css";

// Reads in binary mode so that compressed bytes come back unchanged. A file that cannot be opened
// gives an empty string and no error, which then shows up as a mismatch in the comparing test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One server for the whole suite: the cases only read.
class Pipeline : public ::testing::Test {
 protected:
  // The derived fixtures inherit this, and GoogleTest runs it once for each test suite, so
  // Families, HeadLength, Codings and Ranges start a server of their own. They can share the one
  // static pointer because suites run one after another.
  static void SetUpTestSuite() { server = new StartupTest::ReadyServer({}, kAssets); }
  static void TearDownTestSuite() { delete server; }

  // The headers are raw request lines, and each must end with "\r\n". The default sends none.
  static HttpTest::Reply ask(const std::string& method, const std::string& target, const std::string& headers = {}) {
    return server->ask(method, target, headers);
  }

  static StartupTest::ReadyServer* server;
};

StartupTest::ReadyServer* Pipeline::server = nullptr;

// One request with the status and headers its family of answers must carry. The two flags also
// state absence: false means that the header must not be there.
struct FamilyCase {
  std::string method;
  std::string target;
  int status;
  std::string content_type;
  bool allow_origin;  // "Access-Control-Allow-Origin: *"
  bool deny_frame;    // "X-Frame-Options: sameorigin"
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.method << " " << c.target; }

// Takes the server from Pipeline and the row from WithParamInterface, because Pipeline itself has
// no parameter.
class Families : public Pipeline, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Families, CarryTheirHeaders) {
  const FamilyCase& c = GetParam();
  const HttpTest::Reply reply = ask(c.method, c.target);
  EXPECT_EQ(reply.status, c.status);
  // value_or turns a missing header into empty text, so one comparison covers both presence and
  // absence, and a failure prints the value that was found.
  EXPECT_EQ(reply.header("Content-Type").value_or(""), c.content_type);
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), c.allow_origin ? "*" : "");
  EXPECT_EQ(reply.header("X-Frame-Options").value_or(""), c.deny_frame ? "sameorigin" : "");
  EXPECT_TRUE(reply.header("Date"));
}

// The API rows alone allow any origin. The embed page may be framed when it is fetched with GET,
// so that row has no X-Frame-Options, while HEAD on the same path carries it. Unknown paths split
// in two: a page address is redirected with 302, and a missing asset such as "/no-such.js" gets
// 404.
INSTANTIATE_TEST_SUITE_P(
    Table, Families,
    ::testing::Values(FamilyCase{"GET", "/view_all_playlists", 302, "text/html", false, true},
                      FamilyCase{"GET", "/privacy", 200, "text/html", false, true},
                      // The built-in default home is the popular feed.
                      FamilyCase{"GET", "/", 302, "text/html", false, true},
                      FamilyCase{"GET", "/feed/popular", 200, "text/html", false, true},
                      FamilyCase{"GET", "/licenses", 200, "text/html", false, true},
                      FamilyCase{"GET", "/opensearch.xml", 200, "application/opensearchdescription+xml", false, true},
                      FamilyCase{"GET", "/results?search_query=a+b", 302, "text/html", false, true},
                      FamilyCase{"GET", "/no/such/page", 302, "text/html", false, true},
                      FamilyCase{"POST", "/watch/abc", 302, "text/html", false, true},
                      // The embed page of a series without videos sends the visitor home.
                      FamilyCase{"GET", "/embed/videoseries", 302, "text/html", false, false},
                      FamilyCase{"HEAD", "/embed/videoseries", 302, "text/html", false, true},
                      FamilyCase{"GET", "/api/v1/no-such-endpoint", 404, "application/json", true, true},
                      FamilyCase{"OPTIONS", "/api/v1/videos/abc", 404, "application/json", true, true},
                      FamilyCase{"GET", kStyle, 200, "text/css; charset=utf-8", false, true},
                      // A file a page loads that is not there is missing, not a reason to send it home.
                      FamilyCase{"GET", "/css/", 404, "text/plain", false, true},
                      FamilyCase{"GET", "/css/no-such.css", 404, "text/plain", false, true},
                      FamilyCase{"GET", "/no-such.js", 404, "text/plain", false, true},
                      FamilyCase{"GET", "/videojs/no/such/file", 404, "text/plain", false, true},
                      FamilyCase{"GET", "/favicon.ico", 200, "image/x-icon", false, true}));

// Looks at the targets and bodies that the table above leaves out. The query "x=1" is not carried
// into the redirect, and the API family answers in JSON where a page would redirect.
TEST_F(Pipeline, RoutedRedirectAndUnmatchedPathsAnswerAsTheirFamily) {
  const HttpTest::Reply redirect = ask("GET", "/view_all_playlists?x=1");
  EXPECT_EQ(redirect.header("Location"), "/feed/playlists");
  EXPECT_EQ(redirect.body, "");
  const HttpTest::Reply api = ask("GET", "/api/v1/no-such-endpoint?q=1");
  EXPECT_EQ(api.body, R"({"error":"Not Found"})");
  const HttpTest::Reply page = ask("GET", "/no/such/page");
  EXPECT_EQ(page.status, 302);
  EXPECT_EQ(page.header("Location"), "/");
  EXPECT_EQ(page.body, "");
}

// The language asked for in the address holds on the feed "/" sends the visitor to.
TEST_F(Pipeline, HomeRedirectKeepsTheLanguage) {
  const HttpTest::Reply home = ask("GET", "/?hl=de");
  // An assertion that stops the test, because the steps below follow the Location of this
  // redirect.
  ASSERT_EQ(home.status, 302);
  const std::string location = home.header("Location").value_or("");
  EXPECT_EQ(location, "/feed/popular?hl=de");
  // Requests the address exactly as the redirect gave it, so the language has to survive in the
  // Location itself; no cookie is sent along.
  const HttpTest::Reply feed = ask("GET", location);
  ASSERT_EQ(feed.status, 200);
  EXPECT_NE(feed.body.find("<html lang=\"de\""), std::string::npos);
  // The feed menu names the popular feed in German.
  EXPECT_NE(feed.body.find(">Beliebt</a>"), std::string::npos) << feed.body;
}

// A target and the raw header lines to send with both methods; empty headers ask for the plain
// form.
struct LengthCase {
  std::string target;
  std::string headers;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.target << " " << c.headers; }

class HeadLength : public Pipeline, public ::testing::WithParamInterface<LengthCase> {};

// Sends the same request twice, first with GET for the real size and then with HEAD, which must
// announce that size without a body.
TEST_P(HeadLength, EqualsTheLengthOfTheGetBody) {
  const LengthCase& c = GetParam();
  const HttpTest::Reply get = ask("GET", c.target, c.headers);
  const HttpTest::Reply head = ask("HEAD", c.target, c.headers);
  EXPECT_EQ(head.status, get.status);
  EXPECT_EQ(head.body, "");
  // The client does not unpack bodies, so for a compressed answer this is the compressed size. A
  // missing Content-Length fails too, since an empty optional never equals a string.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.header("Content-Encoding"), get.header("Content-Encoding"));
}

// Both the page and the stylesheet are asked for plain, with gzip and with deflate, because the
// announced length changes with the coding.
INSTANTIATE_TEST_SUITE_P(Table, HeadLength,
                         ::testing::Values(LengthCase{"/privacy", ""},
                                           LengthCase{"/privacy", "Accept-Encoding: gzip\r\n"},
                                           LengthCase{"/privacy", "Accept-Encoding: deflate\r\n"},
                                           LengthCase{"/api/v1/no-such-endpoint", ""}, LengthCase{kStyle, ""},
                                           LengthCase{kStyle, "Accept-Encoding: gzip\r\n"},
                                           LengthCase{kStyle, "Accept-Encoding: deflate\r\n"}));

struct CodingCase {
  std::string target;
  std::string accept_encoding;
  std::string want_coding;  // "" for none
};

void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.target << " [" << c.accept_encoding << "]"; }

class Codings : public Pipeline, public ::testing::WithParamInterface<CodingCase> {};

// Fetches the target once without Accept-Encoding as the reference and once with it, unpacks the
// second body by the expected coding and compares the two. The page must therefore be the same on
// both requests.
TEST_P(Codings, DecodeToThePlainAnswer) {
  const CodingCase& c = GetParam();
  const HttpTest::Reply plain = ask("GET", c.target);
  const HttpTest::Reply coded = ask("GET", c.target, "Accept-Encoding: " + c.accept_encoding + "\r\n");
  EXPECT_EQ(coded.status, plain.status);
  EXPECT_EQ(coded.header("Content-Encoding").value_or(""), c.want_coding);
  std::string body = coded.body;
  using TestSupport::Packing;
  if (c.want_coding == "gzip") body = TestSupport::inflated(body, Packing::Gzip);
  // Deflate here means the bare stream without the zlib header and checksum, so it needs another
  // unpacking mode than gzip.
  if (c.want_coding == "deflate") body = TestSupport::inflated(body, Packing::RawDeflate);
  EXPECT_EQ(body, plain.body);
}

// Gzip wins when both codings are accepted, even if deflate is listed first. A weight of q=0 rules
// a coding out, so "gzip;q=0, deflate" falls to deflate and "gzip;q=0" alone gives the plain body.
// An unsupported coding such as "br" also gives the plain body and not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, Codings,
    ::testing::Values(CodingCase{"/privacy", "gzip", "gzip"}, CodingCase{"/privacy", "deflate", "deflate"},
                      CodingCase{"/privacy", "deflate, gzip", "gzip"},
                      CodingCase{"/privacy", "gzip;q=0, deflate", "deflate"}, CodingCase{"/privacy", "gzip;q=0", ""},
                      CodingCase{"/api/v1/no-such-endpoint", "gzip", "gzip"}, CodingCase{kStyle, "deflate", "deflate"},
                      CodingCase{kStyle, "gzip;q=0", ""}, CodingCase{kStyle, "br", ""}));

// Compares the body with the ".gz" file byte by byte, which is stricter than unpacking it. The
// content type must still be that of the stylesheet and not of an archive.
TEST_F(Pipeline, AGzipSiblingIsServedAsItIs) {
  const HttpTest::Reply reply = ask("GET", kStyle, "Accept-Encoding: gzip, deflate\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Encoding"), "gzip");
  EXPECT_EQ(reply.header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(reply.body, read_file(kAssets / "css/pure-min.css.gz"));
}

// The licence page links only what the server serves: every script it names by a local
// address is there.
TEST_F(Pipeline, TheLicencePageLinksNoFileThatIsNotServed) {
  const HttpTest::Reply page = ask("GET", "/licenses");
  ASSERT_EQ(page.status, 200);
  std::size_t local = 0;
  // Every search starts at the value of the link found before, so the loop moves forward after a
  // continue as well.
  for (std::size_t at = page.body.find("href=\""); at != std::string::npos; at = page.body.find("href=\"", at)) {
    // Steps over the six characters of href=" to the first character of the address.
    at += 6;
    const std::string href = page.body.substr(at, page.body.find('"', at) - at);
    // Addresses that do not start with a slash, such as links to other sites, are skipped, so the
    // test makes no request for them.
    if (!href.starts_with("/")) continue;
    ++local;
    EXPECT_EQ(ask("GET", href).status, 200) << href;
  }
  // Guards against an empty pass: if the page lost its links or their markup changed, the loop
  // would check nothing and still succeed.
  EXPECT_GE(local, 12u);
}

struct RangeCase {
  std::string range;
  std::size_t first;
  std::size_t size;  // the part sent; 0 for a multipart answer
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.range; }

class Ranges : public Pipeline, public ::testing::WithParamInterface<RangeCase> {};

// Expects 206 and takes the wanted bytes from the file on disk. A single range is compared as a
// whole, while a multipart answer is searched for its parts, so the boundary text does not matter.
TEST_P(Ranges, AnswerThePartsUncompressed) {
  const RangeCase& c = GetParam();
  const std::string file = read_file(kAssets / "css/pure-min.css");
  // A client that takes deflate still gets the bytes of the file: a part is never compressed.
  const HttpTest::Reply reply = ask("GET", kStyle, "Range: " + c.range + "\r\nAccept-Encoding: deflate\r\n");
  EXPECT_EQ(reply.status, 206);
  EXPECT_FALSE(reply.header("Content-Encoding"));
  if (c.size > 0) {
    EXPECT_EQ(reply.body, file.substr(c.first, c.size));
    // The last position is inclusive, hence the minus one: first 0 and size 100 give "bytes 0-99/"
    // followed by the size of the whole file.
    EXPECT_EQ(reply.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                 std::to_string(c.first + c.size - 1) + "/" +
                                                 std::to_string(file.size()));
  } else {
    EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with("multipart/byteranges"));
    EXPECT_NE(reply.body.find(file.substr(0, 10)), std::string::npos);
    EXPECT_NE(reply.body.find(file.substr(20, 10)), std::string::npos);
    EXPECT_NE(reply.body.find("Content-Range: bytes 20-29/" + std::to_string(file.size())), std::string::npos)
        << reply.body;
  }
}

// The numbers belong to a stylesheet of 15721 bytes: from 15700 to the end are 21 bytes, and the
// last 100 begin at 15621. If the file changes its length, the two open-ended rows must be worked
// out again.
INSTANTIATE_TEST_SUITE_P(Table, Ranges,
                         ::testing::Values(RangeCase{"bytes=0-99", 0, 100}, RangeCase{"bytes=15700-", 15700, 21},
                                           RangeCase{"bytes=-100", 15621, 100}, RangeCase{"bytes=0-9,20-29", 0, 0}));

TEST_F(Pipeline, AValidatorThatStillMatchesAnswers304) {
  const HttpTest::Reply first = ask("GET", kStyle);
  // Must stop the test on failure, because the next line dereferences the header.
  ASSERT_TRUE(first.header("Etag"));
  const HttpTest::Reply again = ask("GET", kStyle, "If-None-Match: " + *first.header("Etag") + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  // A validator that does not match has to bring the full answer again, which shows that the 304
  // above came from the comparison and not from the mere presence of the header.
  const HttpTest::Reply changed = ask("GET", kStyle, "If-None-Match: W/\"1\"\r\n");
  EXPECT_EQ(changed.status, 200);
}

// No other request in this file uses this path, so the line cannot come from an earlier case on
// the same server.
TEST_F(Pipeline, EveryRequestIsLogged) {
  ask("GET", "/no/such/logged/page");
  // The log is the output of another process and may arrive after the reply, so the test waits for
  // the line and does not look just once.
  EXPECT_TRUE(server->process().wait_for_output(" UTC [info] 302 GET /no/such/logged/page "))
      << server->process().out();
}

// A session seeded in the database signs the visitor in: the layout shows the account (its
// e-mail escaped) and the sign-out form with the session's form token. Without the cookie the
// same page offers the log-in link; an API token used as a session ends in the crash page.
TEST_F(Pipeline, TheLayoutFollowsTheSessionInTheDatabase) {
  // Contains the five characters that HTML text and attributes need escaped: the double quote,
  // both angle brackets, the ampersand and the apostrophe.
  const std::string email = "a\"<b>&'@example.com";
  TestSupport::run([&]() -> Task<void> {
    // Opens a second pool on the database the running server uses, so the rows written here are
    // visible to its next request.
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
    std::ostringstream quiet;
    Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
    // The migrations come before the inserts, which need the tables of the users and sessions.
    co_await migrator.migrate();
    Pavona::User user;
    user.email = email;
    user.token = std::string(44, 't');
    co_await Pavona::Database::Users::insert(pool, user);
    // Ties the session to the user by e-mail; the first argument after the pool is the value that
    // the SID cookie sends below.
    co_await Pavona::Database::SessionIDs::insert(pool, "seeded-session", email);
  });

  const HttpTest::Reply signed_in = ask("GET", "/privacy", "Cookie: SID=seeded-session\r\n");
  EXPECT_EQ(signed_in.status, 200);
  EXPECT_NE(signed_in.body.find("a&quot;&lt;b&gt;&amp;&#39;@example.com"), std::string::npos);
  // The escaped form alone is not enough: one unescaped copy elsewhere in the page would be caught
  // here.
  EXPECT_EQ(signed_in.body.find(email), std::string::npos);
  EXPECT_NE(signed_in.body.find("/signout?referer="), std::string::npos);
  // The form token field must not be rendered with an empty value.
  EXPECT_EQ(signed_in.body.find("name=\"csrf_token\" value=\"\""), std::string::npos);
  EXPECT_EQ(signed_in.body.find("/login?referer="), std::string::npos);
  EXPECT_NE(signed_in.header("Content-Security-Policy").value_or("").find("frame-ancestors 'none'"), std::string::npos);
  // hsts is on by default, but the listener speaks plain HTTP and https_only is unset.
  EXPECT_FALSE(signed_in.header("Strict-Transport-Security"));

  // The same page without the cookie must show the opposite links, so the signed-in result depends
  // on the session and not on the page.
  const HttpTest::Reply visitor = ask("GET", "/privacy");
  EXPECT_NE(visitor.body.find("/login?referer="), std::string::npos);
  EXPECT_EQ(visitor.body.find("/signout"), std::string::npos);

  // The "v1:" prefix marks the value as a token, and the request ends in an error instead of being
  // treated as an unknown session.
  const HttpTest::Reply token_as_session = ask("GET", "/privacy", "Cookie: SID=v1:abc\r\n");
  EXPECT_EQ(token_as_session.status, 500);
  EXPECT_NE(token_as_session.body.find("error-issue-template"), std::string::npos);
  EXPECT_NE(token_as_session.body.find("Cannot use token as SID"), std::string::npos);
}

// The program resolves short links through the platform (here the fake, reached through the
// test host map): a path that no route serves becomes the local page it names.
class ShortLinks : public TestSupport::ServerInFrontSuite {
 protected:
  // Hides the setup of the base suite to choose the options first, then hands them to start. The
  // case folder holds the recorded answers for the fake platform; the companion and the tables are
  // switched off.
  static void SetUpTestSuite() {
    TestSupport::ServerInFront::Options options;
    options.case_folders = {fs::path(NIMBREL_SOURCE_DIR) / "tests/fixtures/short_links"};
    options.companion = false;
    options.tables = false;
    start(std::move(options));
  }
};

TEST_F(ShortLinks, ResolveThroughThePlatform) {
  struct Case {
    std::string target;
    std::string location;
  };
  // The first path becomes a video id, and its query follows after "&" with the escapes kept as
  // they were sent. The channel id of "/hostilepage" contains quotes, brackets, "?" and "&", which
  // must be percent-encoded so that they stay inside the path and cannot start a query. A path
  // that resolves to nothing leads home.
  const Case cases[] = {
      {"/abcdefghijk?t=5&x=a+b%3Cc%3E", "/watch?v=abcdefghijk&t=5&x=a+b%3Cc%3E"},
      {"/Kurzgesagt", "/channel/UCsXVk37bltHxD1rDPwtNM8Q"},
      {"/hostilepage", "/channel/UC%22%3E%3Cb%3Ex%3Fy%3D1%26z"},
      {"/missingvid1", "/"},
  };
  for (const Case& c : cases) {
    const HttpTest::Reply reply = server->ask("GET", c.target);
    EXPECT_EQ(reply.status, 302) << c.target;
    EXPECT_EQ(reply.header("Location").value_or(""), c.location) << c.target;
  }
  // Shows that the fake platform was really asked; redirects made up from the paths alone would
  // leave its request list empty.
  EXPECT_GT(platform->requests().size(), 0u);
}

}  // namespace
