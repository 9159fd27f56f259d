// The routes around the watch page, served by the server program on its PostgreSQL database in
// front of the fake platform: the short watch paths, platform clips, the watched marks and the
// platform's video lists. No recording holds a clip or a video list, so the platform's answers
// for them are written by the test in the recordings' format (marked so in each file).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/percent/percent.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/tokens.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/pages/watch/signed_in_user.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"
#include "tests/support/server_in_front/server_in_front.hpp"

namespace {

namespace json = boost::json;
using Pavona::Core::Task;

// Writes platform exchanges into a folder, starts the server in front of a fake platform that
// plays them, and checks the server's replies over HTTP. Suite set-up comes first, in a fixed
// order: configuration, server start, then a signed-in user put into the server's own database.
// The redirect tests need only a GET and compare status and headers. The marks tests post a form
// with a session cookie and a token, then read the watched list back from the database. Those
// tests share one user row, so the starting list is written again before each case.
const std::string kEmail = "viewer@example.com";
// The plain session id. It goes out as the SID cookie, while the seeded session and the digest in
// token() are made from the same value, so all three change together.
const std::string kSession = "watch-routes-session";
const std::string kSigningKey = "e2e-signing-key";  // the key of StartupTest::config_text

// --- the platform's answers ---------------------------------------------------------------------

void write_exchange(const std::filesystem::path& folder, const std::string& name, json::value request, int status,
                    json::object headers, const std::string& body) {
  // Each exchange has a folder of its own holding the single file 01.json. A second exchange under
  // the same name would overwrite the first, so names must differ.
  std::filesystem::create_directories(folder / name);
  // Every inner list is a pair that starts with a string, which is what makes Boost.JSON build
  // objects here and not arrays.
  json::value exchange = {{"note", "Written by the test, not the platform's own words."},
                          {"request", std::move(request)},
                          {"response", {{"status", status}, {"headers", std::move(headers)}, {"body", body}}}};
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server is started on the folder.
  std::ofstream(folder / name / "01.json") << json::serialize(exchange);
}

// The resolver's answer for the clip address of `clip`.
void write_clip(const std::filesystem::path& folder, const std::string& clip, const json::value& answer) {
  // All clips share one POST address and differ only in the url inside the request body. The
  // status is 200 for each of them: a clip without a video is told by the answer's content, not by
  // its status.
  write_exchange(folder, "clip-" + clip,
                 {{"method", "POST"},
                  {"url", "https://www.youtube.com/youtubei/v1/navigation/resolve_url?prettyPrint=false"},
                  {"body", {{"context", json::object{}}, {"url", "https://www.youtube.com/clip/" + clip}}}},
                 200, {{"content-type", "application/json; charset=UTF-8"}}, json::serialize(answer));
}

// The web host's answer to GET /watch_videos?<query>.
void write_list(const std::filesystem::path& folder, const std::string& name, const std::string& query, int status,
                std::optional<std::string> location) {
  json::object headers{{"content-type", "text/html; charset=utf-8"}};
  // Without a location the header is left out, not sent empty, as in the 404, 200 and 500 lists.
  if (location) headers["location"] = *location;
  write_exchange(folder, "list-" + name,
                 {{"method", "GET"}, {"url", "https://www.youtube.com/watch_videos?" + query}, {"body", nullptr}},
                 status, std::move(headers), "<html><body>the platform's own page</body></html>");
}

// A clip parameter as the platform writes one: field 50 holding start and end in
// milliseconds and the title.
std::string clip_parameter(std::int64_t start, std::int64_t end) {
  // The numbers are joined in as bare JSON integers. For 12500 and 20000 the token holds 2:varint
  // 12500 and 3:varint 20000, which the clip cases expect back in seconds as start=12.5 and
  // end=20.0.
  return Quillon::encode_token(json::parse(R"({"50:embedded":{"1:string":"x","2:varint":)" + std::to_string(start) +
                                           R"(,"3:varint":)" + std::to_string(end) + R"(,"4:string":"A clip"}})"));
}

json::value watch_answer(json::object endpoint) { return {{"endpoint", {{"watchEndpoint", std::move(endpoint)}}}}; }

// Handed to the server's options as the writer of its exchanges. The clip names and queries used
// here must match the targets in the test tables below, letter for letter.
void write_platform_answers(const std::filesystem::path& folder) {
  write_clip(folder, "UgkxWithBounds",
             watch_answer({{"videoId", "clipVideo01"}, {"params", clip_parameter(12500, 20000)}}));
  write_clip(folder, "UgkxNoBounds", watch_answer({{"videoId", "clipVideo02"}}));
  // The address resolves, but to a browse endpoint, so there is no video to go to and the clip
  // counts as missing (404).
  write_clip(folder, "UgkxNoVideo", {{"endpoint", {{"browseEndpoint", {{"browseId", "UCsomething"}}}}}});
  // A number where a string belongs. Absent params mean a clip without bounds, but params of the
  // wrong type are an error (500).
  write_clip(folder, "UgkxOddBounds", watch_answer({{"videoId", "clipVideo03"}, {"params", 17}}));
  write_list(folder, "absolute", "video_ids=aaaaaaaaaaa,bbbbbbbbbbb", 303,
             "https://www.youtube.com/watch?v=aaaaaaaaaaa&list=TLGGabc");
  // With the scheme and host removed, this path starts with two slashes, which a browser would
  // read as the start of a host name. The expected Location has one slash.
  write_list(folder, "slashes", "video_ids=ccccccccccc", 303, "https://www.youtube.com//evil.example/path?x=1");
  // The C++ escape stands for one backslash. Browsers treat it like a slash, so this start is
  // equal to two slashes and is also expected to shrink to one.
  write_list(folder, "backslash", "video_ids=ddddddddddd", 303, "/\\evil.example/path");
  write_list(folder, "missing", "video_ids=nothing", 404, std::nullopt);
  // A 200 page without a redirect is how the platform may say it has no such list; the server is
  // expected to answer 404.
  write_list(folder, "own-page", "video_ids=eeeeeeeeeee", 200, std::nullopt);
  write_list(folder, "failing", "video_ids=fffffffffff", 500, std::nullopt);
}

// --- the suite ----------------------------------------------------------------------------------

class WatchRoutes : public TestSupport::ServerInFrontSuite {
 protected:
  // Google Test runs this once per suite, and each instantiation of a parameterized test is a
  // suite of its own. The server has to be started before the user is seeded, because the seeding
  // needs its database address.
  static void SetUpTestSuite() {
    // Reading a user back reads its preferences against the configuration's defaults.
    Pavona::set_config(Pavona::Config{});
    TestSupport::ServerInFront::Options options;
    options.case_folders = {};
    options.written_name = "watch-routes";
    options.write = write_platform_answers;
    options.companion = false;
    start(std::move(options));
    // The same three ids in the same order as kStart.
    PageTest::seed_signed_in_user(server->database().url(), kEmail, kSession,
                                  {"first000000", "second00000", "third000000"});
  }

  // Reads the stored row through a pool of its own, so a test sees what was really saved and not
  // what the server's reply claims. The list keeps its stored order, which the comparisons depend
  // on.
  static std::vector<std::string> watched() {
    std::vector<std::string> list;
    TestSupport::run([&]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      list = (co_await Pavona::Database::Users::select_existing(pool, kEmail)).watched;
    });
    return list;
  }

  // Signs for the one scope :watch_ajax and for the digest of the session id, not the id itself.
  // The server can accept it only if it gets the same digest from the cookie and uses the same
  // key.
  static std::string token() {
    const std::vector<std::string> scopes = {":watch_ajax"};
    return Pavona::Users::generate_response(Pavona::Database::SessionIDs::digest(kSession), scopes, kSigningKey);
  }

  // Writes the request by hand over a new connection. When signed_in is false there is no Cookie
  // header at all, which is different from sending an unknown session.
  static HttpTest::Reply post(const std::string& target, const std::string& body, bool signed_in) {
    // Built before the coroutine: g++ 12 frees a conditional's temporary twice inside co_await.
    std::string request = "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (signed_in) request += "Cookie: SID=" + kSession + "\r\n";
    // Content-Length counts the bytes of the body: "csrf_token=forged" gives 17. The empty line
    // after it ends the headers.
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    HttpTest::Reply reply;
    TestSupport::run([&]() -> Task<void> {
      auto client = co_await HttpTest::Client::tcp(server->port());
      co_await client->send(request);
      reply = co_await client->read_reply();
    });
    return reply;
  }
};

// The target is sent as it stands, so it is already percent-encoded. For a status other than 302
// the location stays empty and is not compared.
struct RedirectCase {
  std::string target;
  int status;
  std::string location;  // for a redirect
};

// Google Test finds this by its name and argument type and shows the target in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.target; }

class Redirects : public WatchRoutes, public testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, Answer) {
  const RedirectCase& c = GetParam();
  const HttpTest::Reply reply = server->ask("GET", c.target);
  EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 500);
  if (c.status == 302) {
    EXPECT_EQ(reply.header("Location").value_or("<none>"), c.location);
    EXPECT_EQ(reply.body, "");
  } else {
    EXPECT_EQ(reply.header("Location"), std::nullopt);
    // Only the nine characters of "text/html" are compared, so a charset after them does not
    // matter.
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
  }
}

// The id from the path becomes v and comes first, and the query follows in its old order. Values
// are decoded and encoded anew: x%20y comes back as x+y, and in the last case the colon becomes
// %3A while the line break stays %0D%0A.
INSTANTIATE_TEST_SUITE_P(
    ShortWatchPaths, Redirects,
    testing::Values(RedirectCase{"/shorts/abcdefghijk?t=5", 302, "/watch?v=abcdefghijk&t=5"},
                    RedirectCase{"/e/abcdefghijk", 302, "/watch?v=abcdefghijk"},
                    RedirectCase{"/watch/abcdefghijk?list=PLx&index=3", 302, "/watch?v=abcdefghijk&list=PLx&index=3"},
                    RedirectCase{"/live/abcdefghijk", 302, "/watch?v=abcdefghijk"},
                    RedirectCase{"/w/abcdefghijk?a=x%20y", 302, "/watch?v=abcdefghijk&a=x+y"},
                    RedirectCase{"/v/abcdefghijk", 302, "/watch?v=abcdefghijk"},
                    // A decoded id is encoded again: it cannot add parameters or break the header.
                    RedirectCase{"/watch/a%26list%3Devil", 302, "/watch?v=a%26list%3Devil"},
                    RedirectCase{"/shorts/a%0D%0ALocation:%20x", 302, "/watch?v=a%0D%0ALocation%3A+x"}));

// With start=1&x=y&end=2 the clip's 12.5 and 20.0 take the places of 1 and 2, and x=y stays
// between them. With neither query nor bounds the Location ends in a bare "&", and the comparison
// is exact.
INSTANTIATE_TEST_SUITE_P(Clips, Redirects,
                         testing::Values(
                             // Bounds replace what the query held; the rest of the query stays in its place.
                             RedirectCase{"/clip/UgkxWithBounds?start=1&x=y&end=2", 302,
                                          "/watch?v=clipVideo01&start=12.5&x=y&end=20.0"},
                             RedirectCase{"/clip/UgkxWithBounds", 302, "/watch?v=clipVideo01&start=12.5&end=20.0"},
                             RedirectCase{"/clip/UgkxNoBounds?t=7", 302, "/watch?v=clipVideo02&t=7"},
                             RedirectCase{"/clip/UgkxNoBounds", 302, "/watch?v=clipVideo02&"},
                             RedirectCase{"/clip/UgkxNoVideo", 404, ""}, RedirectCase{"/clip/UgkxOddBounds", 500, ""},
                             // Nothing recorded: the platform answers 404, which the platform client
                             // raises in its own words, an information error (500).
                             RedirectCase{"/clip/UgkxUnknown", 500, ""}));

// Whatever host the platform names is dropped and the rest becomes a path on this server, starting
// with exactly one slash.
INSTANTIATE_TEST_SUITE_P(VideoLists, Redirects,
                         testing::Values(RedirectCase{"/watch_videos?video_ids=aaaaaaaaaaa,bbbbbbbbbbb", 302,
                                                      "/watch?v=aaaaaaaaaaa&list=TLGGabc"},
                                         RedirectCase{"/watch_videos?video_ids=ccccccccccc", 302,
                                                      "/evil.example/path?x=1"},
                                         RedirectCase{"/watch_videos?video_ids=ddddddddddd", 302, "/evil.example/path"},
                                         RedirectCase{"/watch_videos?video_ids=nothing", 404, ""}));

TEST_F(WatchRoutes, AClipMessageNamesTheFault) {
  // The message is a text of the locale tables, written as the English table has it.
  EXPECT_NE(server->ask("GET", "/clip/UgkxNoVideo").body.find("The requested clip doesn't exist"), std::string::npos);
  // The 404 in this text is the fake platform's status. The server's own reply to the same clip is
  // a 500, as the Clips table has it.
  EXPECT_NE(server->ask("GET", "/clip/UgkxUnknown")
                .body.find("Error: non 200 status code. Youtube API returned status code 404."),
            std::string::npos);
}

// A list the platform has not, whether it says so with its 404 or with a page of its own, is the
// message page with its status, never an empty page; the platform's failure is its own.
TEST_F(WatchRoutes, AVideoListThePlatformHasNotIsTheMessagePage) {
  // The second list gets a 200 from the platform and becomes a 404 here; the third gets a 500 and
  // becomes a 502.
  for (const auto& [target, status, says] :
       {std::tuple{"/watch_videos?video_ids=nothing", 404, "The video platform has nothing at this address."},
        std::tuple{"/watch_videos?video_ids=eeeeeeeeeee", 404, "The video platform has nothing at this address."},
        std::tuple{"/watch_videos?video_ids=fffffffffff", 502, "The video platform answered with an error."}}) {
    const HttpTest::Reply reply = server->ask("GET", target);
    EXPECT_EQ(reply.status, status) << target;
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html") << target;
    EXPECT_NE(reply.body.find(says), std::string::npos) << target << ": " << reply.body.substr(0, 3000);
  }
}

// The platform must receive the query byte for byte: x%2Cy keeps its escape and %20 does not
// become "+", unlike on the short paths, where the query is encoded anew.
TEST_F(WatchRoutes, TheVideoListIsAskedForTheSameQuery) {
  for (const std::string target :
       {"/watch_videos?video_ids=aaaaaaaaaaa,bbbbbbbbbbb", "/watch_videos?video_ids=x%2Cy&a=%20"}) {
    // The reply is ignored, so it does not matter that the second target has no written exchange:
    // the request is logged all the same.
    server->ask("GET", target);
    const std::vector<TestSupport::RequestLogEntry> requests = platform->requests();
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, target);
  }
}

// --- watched marks ------------------------------------------------------------------------------

struct MarkCase {
  std::string query;
  bool signed_in;
  // When false the body still has a csrf_token, with the value "forged"; no case leaves the field
  // out.
  bool with_token;
  int status;
  // The Location of a redirect; "page" for an error page; "json-error" for any JSON error
  // object; else the JSON body, or the exact body when it is no JSON object.
  std::string answer;
  std::vector<std::string> watched_after;  // from kStart
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.query << (c.signed_in ? " signed in" : " signed out"); }

// The newest mark stands last, and the lists are compared in order, so the same ids in another
// order fail.
const std::vector<std::string> kStart = {"first000000", "second00000", "third000000"};

class Marks : public WatchRoutes, public testing::WithParamInterface<MarkCase> {
 protected:
  // Cases change the same user row, so the list is put back before each one and they can run in
  // any order or alone.
  void SetUp() override {
    TestSupport::run([]() -> Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server->database().url());
      co_await Pavona::Database::Users::update_watch_history(pool, kStart, kEmail);
    });
  }
  void TearDown() override {
    if (!HasFailure()) return;
    // Keeps the last 3000 characters: of 5000 it prints from position 2000, and shorter output is
    // printed whole.
    const std::string& out = server->process().out();
    std::cerr << "server output:\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0) << "\n";
  }
};

TEST_P(Marks, Answer) {
  const MarkCase& c = GetParam();
  // The body is a form, so the token is form-encoded to arrive unchanged whatever characters it
  // holds.
  const std::string body = c.with_token ? "csrf_token=" + Percent::form_encode(token()) : "csrf_token=forged";
  const HttpTest::Reply reply = post("/watch_ajax?" + c.query, body, c.signed_in);
  EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 500);
  if (reply.status == 302) {
    EXPECT_EQ(reply.header("Location").value_or(""), c.answer);
    EXPECT_EQ(reply.body, "");
  } else if (c.answer == "page") {
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
  } else if (c.answer == "json-error") {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // at() and as_object() throw when the member is missing or the body is no object, which also
    // fails the test.
    EXPECT_TRUE(json::parse(reply.body).as_object().at("error").is_string()) << reply.body;
  } else if (c.answer.starts_with("{")) {
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // Both sides are parsed, so spacing and the order of members do not matter.
    EXPECT_EQ(json::parse(reply.body), json::parse(c.answer)) << reply.body;
  } else {
    EXPECT_EQ(reply.body, c.answer);
  }
  // Checked after refusals too: a request that is turned away must leave the list as kStart.
  EXPECT_EQ(watched(), c.watched_after);
}

// Leaving redirect out acts like redirect=true. Signed out, that gives a plain redirect with
// nothing marked, while redirect=false gives a 403 in JSON. The referer is decoded before use, so
// %2Fplaylist%3Flist%3DPLx leads to /playlist?list=PLx. A refused token follows the same switch:
// an error page by default, a JSON error with redirect=false.
INSTANTIATE_TEST_SUITE_P(
    WatchAjax, Marks,
    testing::Values(
        MarkCase{"id=first000000&action=mark_watched", false, true, 302, "/feed/subscriptions", kStart},
        MarkCase{"id=first000000&action=mark_watched&referer=%2Fplaylist%3Flist%3DPLx", false, true, 302,
                 "/playlist?list=PLx", kStart},
        MarkCase{"id=first000000&action=mark_watched&redirect=false", false, true, 403, R"({"error":"No such user"})",
                 kStart},
        MarkCase{"action=mark_watched&redirect=false", true, true, 400, "", kStart},
        MarkCase{"id=first000000&action=mark_watched&redirect=false", true, false, 400, "json-error", kStart},
        MarkCase{"id=first000000&action=mark_watched", true, false, 400, "page", kStart},
        MarkCase{"id=first000000&action=delete&redirect=false", true, true, 400,
                 R"({"error":"Unsupported action delete"})", kStart},
        MarkCase{"id=first000000&redirect=false", true, true, 400, R"({"error":"Unsupported action "})", kStart},
        // An id already watched moves to the end.
        MarkCase{"id=first000000&action=mark_watched&redirect=false",
                 true,
                 true,
                 200,
                 "{}",
                 {"second00000", "third000000", "first000000"}},
        MarkCase{"id=fourth00000&action=mark_watched",
                 true,
                 true,
                 302,
                 "/feed/subscriptions",
                 {"first000000", "second00000", "third000000", "fourth00000"}},
        // Unwatching an id not in the list changes nothing and still succeeds.
        MarkCase{"id=absent00000&action=mark_unwatched&redirect=false", true, true, 200, "{}", kStart},
        MarkCase{"id=second00000&action=mark_unwatched&redirect=true",
                 true,
                 true,
                 302,
                 "/feed/subscriptions",
                 {"first000000", "third000000"}}));

}  // namespace
