/*
 * Drives the static assets handler over real HTTP against a temporary file tree and checks status,
 * headers and body. The fixture builds the tree, gives its assets one fixed modification time, and
 * registers a filter and routes whose traces show whether a request went past the handler.
 * Requests given to one `ask` go in order to a single server, so an earlier one decides whether a
 * later one is answered from disk or from memory. Tests that change files between requests run
 * their own coroutine through `serve` instead. The parameterized suites reuse the same tree for
 * passing on, odd paths, conditions, ranges and compressed siblings.
 */
#include "server/web/http/static_assets_handler.hpp"

#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using HttpTest::fetch;
using HttpTest::Reply;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;
using Pavona::Http::StaticAssetsHandler;

// The three constants below describe one moment and must change together: the entity tag is these
// seconds in decimal, and the date is the same second in HTTP form.
constexpr std::int64_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
constexpr const char* kEtag = "W/\"1700000000\"";
constexpr const char* kLastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
// Twenty different bytes, so a slice shows where it was cut: offsets 5 to 6 read "56" and the last
// two bytes read "ij". The range cases depend on this length and content.
const std::string kText = "0123456789abcdefghij";

struct Ask {
  std::string method;
  std::string target;
  std::string headers;  // "Name: value\r\n" lines
};

Ask get(std::string target, std::string headers = {}) { return {"GET", std::move(target), std::move(headers)}; }
Ask head(std::string target, std::string headers = {}) { return {"HEAD", std::move(target), std::move(headers)}; }

// Leaves the file with the current time as its modification time. A test that expects `kEtag` has
// to set the time afterwards, as `put` does.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are on file before a
  // caller sets the time. A later flush would move the time again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the modification time; `ns` adds nanoseconds to `seconds`.
void set_modified(const fs::path& path, std::int64_t seconds, long ns = 0) {
  const timespec times[2] = {{seconds, ns}, {seconds, ns}};
  // A fatal assertion leaves only this function. The caller carries on, with the failure recorded.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The framework's chain with the handler in the program's place: a before-all filter and two
// routes behind it show what passes on.
class StaticAssetsTest : public ServerTest {
 protected:
  StaticAssetsTest() {
    // `mkdtemp` writes the chosen name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/static-assets-XXXXXX";
    root_ = ::mkdtemp(name);
    // The served directory is one level below the temporary root. That leaves room for a file that
    // is outside the assets but still removed with the tree.
    assets_ = root_ / "assets";
    put("css/site.css", "body { color: red }");
    put("js/app.js", "console.log('app');");
    put("text.txt", kText);
    put("empty.txt", "");
    put("data.unknown", "raw");
    put("UPPER.CSS", "p {}");
    // Makes a directory whose own name looks like a stylesheet, so a request for `/dir.css` finds
    // something that has a known extension but is no file.
    put("dir.css/inner.css", "inner");
    write_file(root_ / "secret.txt", "outside");
    // A relative link target is resolved from the link's own directory, so this one leads to
    // `root_/secret.txt`. The next link reaches the same file by an absolute path, while
    // `alias.css` stays inside the assets.
    fs::create_symlink("../secret.txt", assets_ / "leak.txt");
    fs::create_symlink(root_ / "secret.txt", assets_ / "absolute-leak.txt");
    fs::create_symlink("css/site.css", assets_ / "alias.css");
    ::mkfifo((assets_ / "pipe.txt").c_str(), 0600);

    server_.error(404, [](Context&, const std::exception*) -> Task<std::string> { co_return "not found"; });
    // Marks each reply whose request got as far as the filter. A file served by the handler lacks
    // the header.
    server_.before_all("/*", [](Context& ctx) -> Task<void> {
      ctx.response().set_header("X-Filtered", "yes");
      co_return;
    });
    // Shares its path with an existing asset, so only the method decides between the file and this
    // route. The `/css` route below likewise shares its path with a directory.
    server_.post("/css/site.css", [](Context&) -> Task<std::string> { co_return "posted"; });
    server_.get("/css", [](Context&) -> Task<std::string> { co_return "the css route"; });
    server_.add_handler(std::make_shared<StaticAssetsHandler>(assets_.string()));
  }

  // `remove_all` deletes symbolic links themselves and does not follow them.
  ~StaticAssetsTest() override { fs::remove_all(root_); }

  // The order matters: writing sets the modification time to now, so the fixed time must be put on
  // afterwards.
  void put(const std::string& name, const std::string& bytes) {
    write_file(assets_ / name, bytes);
    set_modified(assets_ / name, kModified);
  }

  // Asks everything of one server, in order, each on its own connection.
  std::vector<Reply> ask(const std::vector<Ask>& asks) {
    std::vector<Reply> replies;
    // The coroutine works on `asks` and `replies` by reference, and `replies` is returned right
    // after, so this relies on `serve` returning only when the coroutine has finished.
    serve([&](int port) -> Task<void> {
      for (const Ask& a : asks) replies.push_back(co_await fetch(port, a.method, a.target, a.headers));
    });
    return replies;
  }
  Reply ask_one(Ask a) { return ask({std::move(a)}).front(); }

  fs::path root_;
  fs::path assets_;
};

// The query string takes no part in finding the file. The missing `X-Filtered` shows that the
// answer was given before the filter ran.
TEST_F(StaticAssetsTest, ServesAFileWithItsValidatorsAndNoFilter) {
  const Reply reply = ask_one(get("/css/site.css?v=3"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "body { color: red }");
  EXPECT_EQ(reply.header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(reply.header("Content-Length"), "19");
  EXPECT_EQ(reply.header("Etag"), kEtag);
  EXPECT_EQ(reply.header("Last-Modified"), kLastModified);
  EXPECT_EQ(reply.header("Cache-Control"), "max-age=2629800");
  EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
  EXPECT_FALSE(reply.header("X-Filtered"));
  EXPECT_FALSE(reply.header("Content-Encoding"));
}

// The extension is matched without regard to case, and an unknown one falls back to a general
// binary type. The alias shows that a link is followed when its target lies inside the assets.
TEST_F(StaticAssetsTest, ContentTypesComeFromTheName) {
  const auto replies = ask({get("/data.unknown"), get("/UPPER.CSS"), get("/js/app.js"), get("/alias.css")});
  EXPECT_EQ(replies[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(replies[1].header("Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(replies[2].header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(replies[3].body, "body { color: red }");
}

// Only the first request finds the original on disk. The file is then rewritten with 15 bytes and
// a newer time, and later removed, yet the old 19 bytes and old validators keep coming, for HEAD
// as well.
TEST_F(StaticAssetsTest, KeepsServingTheFirstReadFromMemory) {
  std::vector<Reply> replies;
  serve([&](int port) -> Task<void> {
    replies.push_back(co_await fetch(port, "GET", "/css/site.css"));
    write_file(assets_ / "css/site.css", "changed on disk");
    set_modified(assets_ / "css/site.css", kModified + 500);
    replies.push_back(co_await fetch(port, "GET", "/css/site.css"));
    replies.push_back(co_await fetch(port, "HEAD", "/css/site.css"));
    fs::remove(assets_ / "css/site.css");
    replies.push_back(co_await fetch(port, "GET", "/css/site.css"));
  });
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Etag"), kEtag);
    EXPECT_EQ(r.header("Last-Modified"), kLastModified);
    EXPECT_EQ(r.header("Content-Length"), "19");
  }
  EXPECT_EQ(replies[1].body, replies[0].body);
  EXPECT_EQ(replies[2].body, "");
  EXPECT_EQ(replies[3].body, replies[0].body);
}

// One file over the limit switches caching off for files asked for later too: `text.txt` is small,
// but its second answer shows the new content on disk.
TEST_F(StaticAssetsTest, AFileBeyondTheCacheLimitIsServedAndEndsAllCaching) {
  std::string big(StaticAssetsHandler::kCacheLimit + 1, 'b');
  // Different first and last bytes reveal a body that was shifted or cut and patched, which a run
  // of equal letters would hide.
  big.front() = '<';
  big.back() = '>';
  put("big.bin", big);
  std::vector<Reply> replies;
  serve([&](int port) -> Task<void> {
    replies.push_back(co_await fetch(port, "GET", "/big.bin"));
    replies.push_back(co_await fetch(port, "HEAD", "/big.bin"));
    replies.push_back(co_await fetch(port, "GET", "/text.txt"));
    write_file(assets_ / "text.txt", "new text");
    write_file(assets_ / "big.bin", "small now");
    replies.push_back(co_await fetch(port, "GET", "/text.txt"));
    replies.push_back(co_await fetch(port, "GET", "/big.bin"));
  });
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].body.size(), big.size());
  // Compared as a plain condition, so a failure does not print two strings of more than the cache
  // limit.
  EXPECT_TRUE(replies[0].body == big);
  EXPECT_EQ(replies[1].header("Content-Length"), std::to_string(big.size()));
  EXPECT_EQ(replies[2].body, kText);
  EXPECT_EQ(replies[3].body, "new text");
  EXPECT_EQ(replies[4].body, "small now");
}

// One request and the answer expected from whatever stands behind the handler.
struct PassCase {
  std::string method;
  std::string target;
  int status;
  std::string body;
  bool filtered;  // the request reached the before-all filter
};

// GoogleTest finds this by argument lookup and uses it to name the parameter in its output.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.method << " " << c.target; }

class PassesOn : public StaticAssetsTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassesOn, ToTheRestOfTheChain) {
  const PassCase& c = GetParam();
  const Reply reply = ask_one({c.method, c.target, {}});
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body, c.body);
  EXPECT_EQ(reply.header("X-Filtered").has_value(), c.filtered);
  // The entity tag is set on served files, so its absence confirms that the answer came from a
  // route or the error handler.
  EXPECT_FALSE(reply.header("Etag"));
}

// The filter runs only for requests that match a route, so the 404 rows expect no `X-Filtered`. A
// directory, a pipe, a path that goes on below a file, and links that lead outside the assets are
// all treated like a missing file: the client gets the ordinary 404 and no hint that something is
// there.
INSTANTIATE_TEST_SUITE_P(Requests, PassesOn,
                         ::testing::Values(PassCase{"POST", "/css/site.css", 200, "posted", true},
                                           PassCase{"DELETE", "/css/site.css", 404, "not found", false},
                                           PassCase{"GET", "/css", 200, "the css route", true},
                                           PassCase{"GET", "/css/", 404, "not found", false},
                                           PassCase{"GET", "/dir.css", 404, "not found", false},
                                           PassCase{"GET", "/", 404, "not found", false},
                                           PassCase{"GET", "/missing.css", 404, "not found", false},
                                           PassCase{"GET", "/css/site.css/x", 404, "not found", false},
                                           PassCase{"GET", "/leak.txt", 404, "not found", false},
                                           PassCase{"GET", "/absolute-leak.txt", 404, "not found", false},
                                           PassCase{"GET", "/secret.txt", 404, "not found", false},
                                           PassCase{"GET", "/pipe.txt", 404, "not found", false}));

struct PathCase {
  std::string target;
  int status;
  std::string location;  // "" when none
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.target; }

class OddPaths : public StaticAssetsTest, public ::testing::WithParamInterface<PathCase> {};

// Both outcomes, redirect and refusal, are given by the handler itself: the body is empty, not the
// "not found" of the error handler, and the filter has not run.
TEST_P(OddPaths, AreResolvedOrRefused) {
  const PathCase& c = GetParam();
  const Reply reply = ask_one(get(c.target));
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.header("Location").value_or(""), c.location);
  EXPECT_EQ(reply.body, "");
  EXPECT_FALSE(reply.header("X-Filtered"));
}

// Dot segments and double slashes are answered with a redirect to the cleaned path. Decoding comes
// first: `/css/%2e%2e%2fsecret.txt` becomes `/css/../secret.txt` and then `/secret.txt`. A `..` at
// the top stays at the top, the query and a final slash are kept, and the new location is encoded
// again, as in `/c%20d`. An encoded zero byte is refused with 400, even in a segment that a
// following `..` would have dropped.
INSTANTIATE_TEST_SUITE_P(Targets, OddPaths,
                         ::testing::Values(PathCase{"/css/../css/site.css", 302, "/css/site.css"},
                                           PathCase{"/css/./site.css?v=1&w=2", 302, "/css/site.css?v=1&w=2"},
                                           PathCase{"//css//site.css", 302, "/css/site.css"},
                                           PathCase{"/../../secret.txt", 302, "/secret.txt"},
                                           PathCase{"/%2e%2e/%2E%2E/secret.txt", 302, "/secret.txt"},
                                           PathCase{"/css/%2e%2e%2fsecret.txt", 302, "/secret.txt"},
                                           PathCase{"/a%20b/../c%20d", 302, "/c%20d"}, PathCase{"/css/..", 302, "/"},
                                           PathCase{"/css/../", 302, "/"}, PathCase{"/js/./", 302, "/js/"},
                                           PathCase{"/css/site.css%00", 400, ""}, PathCase{"/%00/../x", 400, ""}));

// `%63` is the letter c, so the second target names `css/site.css`. Encoding alone leads to no
// redirect; the file is served directly.
TEST_F(StaticAssetsTest, AnEncodedNameIsServedDecoded) {
  put("a b.txt", "spaced");
  const auto replies = ask({get("/a%20b.txt"), get("/%63ss/site.css")});
  EXPECT_EQ(replies[0].body, "spaced");
  EXPECT_EQ(replies[1].body, "body { color: red }");
}

struct ConditionCase {
  std::string headers;
  int status;
};

void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.headers; }

class Conditions : public StaticAssetsTest, public ::testing::WithParamInterface<ConditionCase> {};

// A 304 must carry the same validators and cache lifetime as the full answer, so both statuses
// share these checks and differ only in the body.
TEST_P(Conditions, AnswerNotModifiedWithValidators) {
  const ConditionCase& c = GetParam();
  // The second request is answered from memory, the first from disk.
  const auto replies = ask({get("/css/site.css", c.headers), get("/css/site.css", c.headers)});
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("Etag"), kEtag);
    EXPECT_EQ(reply.header("Last-Modified"), kLastModified);
    EXPECT_EQ(reply.header("Cache-Control"), "max-age=2629800");
    EXPECT_EQ(reply.body, c.status == 304 ? "" : "body { color: red }");
  }
}

// Entity tags are compared weakly: `W/` may be missing, but the quotes may not. Dates have one
// second of slack: the file is from 22:13:20, so 22:13:19 still gives 304 while 22:13:18 gives
// 200. A date in the future counts as not modified, the older date form with a two-digit year is
// understood, and text that is no date is ignored, so the file is sent in full.
INSTANTIATE_TEST_SUITE_P(Headers, Conditions,
                         ::testing::Values(ConditionCase{"If-None-Match: W/\"1700000000\"\r\n", 304},
                                           ConditionCase{"If-None-Match: \"1700000000\"\r\n", 304},
                                           ConditionCase{"If-None-Match: *\r\n", 304},
                                           ConditionCase{"If-None-Match: \"a\", W/\"1700000000\"\r\n", 304},
                                           ConditionCase{"If-None-Match: \"a\",W/\"1700000000\" \r\n", 304},
                                           ConditionCase{"If-None-Match: W/\"1700000001\"\r\n", 200},
                                           ConditionCase{"If-None-Match: 1700000000\r\n", 200},
                                           ConditionCase{"If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n", 304},
                                           ConditionCase{"If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT\r\n", 304},
                                           ConditionCase{"If-Modified-Since: Tue, 14 Nov 2023 22:13:18 GMT\r\n", 200},
                                           ConditionCase{"If-Modified-Since: Wed, 01 Jan 2031 00:00:00 GMT\r\n", 304},
                                           ConditionCase{"If-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n", 304},
                                           ConditionCase{"If-Modified-Since: Sat, 01 Jan 0001 00:00:00 GMT\r\n", 200},
                                           ConditionCase{"If-Modified-Since: Tuesday, 14-Nov-23 22:13:20 GMT\r\n", 304},
                                           ConditionCase{"If-Modified-Since: not a date\r\n", 200},
                                           // an entity tag that does not match outweighs a date that would
                                           ConditionCase{"If-None-Match: \"other\"\r\n"
                                                         "If-Modified-Since: Wed, 01 Jan 2031 00:00:00 GMT\r\n",
                                                         200}));

// Where the answered bytes come from: the file on its first request, memory on a later one,
// or the file again once the cache has been filled past its limit.
enum class Source { Disk, Memory, DiskPastLimit };

// Gives readable test names in place of index numbers. The switch covers all enumerators; the last
// return serves only a value outside them.
std::string source_name(const ::testing::TestParamInfo<Source>& info) {
  switch (info.param) {
    case Source::Disk: return "Disk";
    case Source::Memory: return "Memory";
    case Source::DiskPastLimit: return "DiskPastLimit";
  }
  return "?";
}

// Lets the same expectations run against each way of reading a file, as disk and memory answers
// must look alike to the client.
class FromEachSource : public StaticAssetsTest {
 protected:
  // Asks `asks` after what makes the file come from `source`.
  std::vector<Reply> ask_from(Source source, const std::string& target, std::vector<Ask> asks) {
    std::vector<Ask> all;
    // One plain request beforehand makes the server keep the file. For `Source::Disk` nothing is
    // put in front, so the first of `asks` is the first request this server gets.
    if (source == Source::Memory) all.push_back(get(target));
    // The oversized file ends caching before the real requests start. HEAD is used, so its large
    // body does not have to be sent.
    if (source == Source::DiskPastLimit) {
      put("big.bin", std::string(StaticAssetsHandler::kCacheLimit + 1, 'b'));
      all.push_back(head("/big.bin"));
    }
    // Number of preparing requests, 0 or 1. Their replies are cut off below, so callers can index
    // the result by their own `asks`.
    const std::size_t skip = all.size();
    all.insert(all.end(), asks.begin(), asks.end());
    std::vector<Reply> replies = ask(all);
    replies.erase(replies.begin(), replies.begin() + static_cast<std::ptrdiff_t>(skip));
    return replies;
  }
};

// A range header value applied to the 20 bytes of `kText`, with the expected answer.
struct RangeCase {
  std::string range;
  int status;
  std::string body;
  std::string content_range;  // "" when none
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.range; }

class Ranges : public FromEachSource, public ::testing::WithParamInterface<std::tuple<RangeCase, Source>> {};

TEST_P(Ranges, AnswerTheAskedBytes) {
  const auto& [c, source] = GetParam();
  const auto replies =
      ask_from(source, "/text.txt",
               {get("/text.txt", "Range: " + c.range + "\r\n"), head("/text.txt", "Range: " + c.range + "\r\n")});
  // From here on this name hides the helper function `get`, so the requests have to be built
  // before it.
  const Reply& get = replies[0];
  EXPECT_EQ(get.status, c.status);
  EXPECT_EQ(get.body, c.body);
  EXPECT_EQ(get.header("Content-Range").value_or(""), c.content_range);
  EXPECT_EQ(replies[1].status, c.status);
  // The length of a HEAD reply is compared only for partial answers, where it must equal the slice
  // that GET would send.
  if (c.status == 206) {
    EXPECT_EQ(replies[1].header("Content-Length"), std::to_string(c.body.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, Ranges,
                         ::testing::Combine(::testing::Values(RangeCase{"bytes=0-9", 206, "0123456789", "bytes 0-9/20"},
                                                              RangeCase{"bytes=-5", 206, "fghij", "bytes 15-19/20"},
                                                              RangeCase{"bytes=15-", 206, "fghij", "bytes 15-19/20"},
                                                              RangeCase{"bytes=18-100", 206, "ij", "bytes 18-19/20"},
                                                              RangeCase{"bytes=-50", 206, kText, "bytes 0-19/20"},
                                                              RangeCase{"bytes=20-", 416, "", "bytes */20"},
                                                              RangeCase{"bytes=-0", 416, "", "bytes */20"},
                                                              RangeCase{"items=0-1", 416, "", "bytes */20"},
                                                              RangeCase{"bytes=5-2", 400, "", ""},
                                                              RangeCase{"bytes=a-b", 400, "", ""},
                                                              RangeCase{"bytes=1", 400, "", ""}),
                                            ::testing::Values(Source::Disk, Source::Memory, Source::DiskPastLimit)));

struct Part {
  std::string content_range;
  std::string content_type;
  std::string body;
  // Lets a whole vector of parts be compared in one expectation.
  bool operator==(const Part&) const = default;
};

void PrintTo(const Part& p, std::ostream* os) { *os << p.content_range << " " << p.body; }

// Splits a multipart/byteranges body; throws on a malformed one.
std::vector<Part> split_parts(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string delimiter = "--" + boundary;
  std::size_t at = 0;
  while (true) {
    // `at` stands at the start of a delimiter on each round. If a part claimed more bytes than the
    // body has, `at` is now past the end and `compare` itself throws `std::out_of_range`.
    if (body.compare(at, delimiter.size(), delimiter) != 0) throw std::runtime_error("no delimiter");
    at += delimiter.size();
    // The closing delimiter counts only when it ends the body exactly. With bytes after it, this
    // test fails and the next line throws.
    if (body.compare(at, 4, "--\r\n") == 0 && at + 4 == body.size()) return parts;
    if (body.compare(at, 2, "\r\n") != 0) throw std::runtime_error("bad delimiter line");
    at += 2;
    Part part;
    std::size_t length = 0;
    // Reads header lines until an empty one, which is a line break found right at `at`.
    while (body.compare(at, 2, "\r\n") != 0) {
      const std::size_t end = body.find("\r\n", at);
      const std::string line = body.substr(at, end - at);
      const std::size_t colon = line.find(": ");
      const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
      if (name == "Content-Range") part.content_range = value;
      if (name == "Content-Type") part.content_type = value;
      // The part is cut by its own stated length, not by searching for the next delimiter. That
      // makes a wrong length show up: if the header is missing, `length` stays 0 and a non-empty
      // part fails the check after it.
      if (name == "Content-Length") length = std::stoul(value);
      at = end + 2;
    }
    at += 2;
    part.body = body.substr(at, length);
    at += length;
    // The line break before the next delimiter belongs to the delimiter, so the part's length does
    // not include it.
    if (body.compare(at, 2, "\r\n") != 0) throw std::runtime_error("part longer than said");
    at += 2;
    parts.push_back(part);
  }
}

class MultipleRanges : public FromEachSource, public ::testing::WithParamInterface<Source> {};

// The header mixes separators with and without a space and ends in a suffix range. Of 20 bytes,
// `-2` means 18 to 19, which is "ij".
TEST_P(MultipleRanges, AnswerAMultipartDocument) {
  const auto replies =
      ask_from(GetParam(), "/text.txt",
               {get("/text.txt", "Range: bytes=0-1, 5-6,-2\r\n"), head("/text.txt", "Range: bytes=0-1, 5-6,-2\r\n")});
  const Reply& reply = replies[0];
  ASSERT_EQ(reply.status, 206);
  const std::string type = reply.header("Content-Type").value_or("");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 50u);
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
  // In a multipart answer each part states its own range, so the reply as a whole must not.
  EXPECT_FALSE(reply.header("Content-Range"));
  const std::string text = "text/plain; charset=utf-8";
  EXPECT_EQ(
      split_parts(reply.body, boundary),
      (std::vector<Part>{{"bytes 0-1/20", text, "01"}, {"bytes 5-6/20", text, "56"}, {"bytes 18-19/20", text, "ij"}}));
  // HEAD has to compute the full multipart length without sending it. The two lengths agree only
  // while both replies use boundaries of equal length.
  EXPECT_EQ(replies[1].header("Content-Length"), reply.header("Content-Length"));
}

INSTANTIATE_TEST_SUITE_P(Sources, MultipleRanges,
                         ::testing::Values(Source::Disk, Source::Memory, Source::DiskPastLimit), source_name);

// With no bytes to select, `0-` and `-3` are answered as a plain request with 200. Two ranges at
// once give 416 with a size of 0. A start of 1 gives 400, unlike `20-` on the 20-byte file, which
// gives 416.
TEST_F(StaticAssetsTest, AnEmptyFileHasOnlyItsStart) {
  const auto replies =
      ask({get("/empty.txt"), get("/empty.txt", "Range: bytes=0-\r\n"), get("/empty.txt", "Range: bytes=-3\r\n"),
           get("/empty.txt", "Range: bytes=0-0,-1\r\n"), get("/empty.txt", "Range: bytes=1-\r\n")});
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[0].header("Content-Length"), "0");
  EXPECT_EQ(replies[1].status, 200);
  EXPECT_EQ(replies[1].body, "");
  EXPECT_EQ(replies[2].status, 200);
  EXPECT_EQ(replies[3].status, 416);
  EXPECT_EQ(replies[3].header("Content-Range"), "bytes */0");
  EXPECT_EQ(replies[4].status, 400);
}

// The age is relative to the plain file, so a negative number makes the sibling newer.
struct SiblingCase {
  std::string accept_encoding;  // "" for no header
  std::int64_t sibling_older_ns;
  bool compressed;
};

void PrintTo(const SiblingCase& c, std::ostream* os) {
  *os << '"' << c.accept_encoding << "\" sibling older by " << c.sibling_older_ns << " ns";
}

class Siblings : public StaticAssetsTest, public ::testing::WithParamInterface<SiblingCase> {};

TEST_P(Siblings, ServeTheCompressedFileWhenAcceptedAndFresh) {
  const SiblingCase& c = GetParam();
  // The content is no real archive. The server passes the stored bytes on as they are, so the test
  // only needs them to differ from the plain file.
  const std::string packed = std::string("\x1f\x8b", 2) + "packed bytes";
  write_file(assets_ / "js/app.js.gz", packed);
  // Worked out in whole nanoseconds, then split for `set_modified`. For 9'000'000 the sibling gets
  // second 1699999999 and 991'000'000 ns, so the nanosecond part stays in its valid range.
  const std::int64_t older = std::int64_t{kModified} * 1'000'000'000 - c.sibling_older_ns;
  set_modified(assets_ / "js/app.js.gz", older / 1'000'000'000, older % 1'000'000'000);
  const std::string headers = c.accept_encoding.empty() ? "" : "Accept-Encoding: " + c.accept_encoding + "\r\n";
  // The second and third answers come from memory.
  const auto replies = ask(
      {get("/js/app.js", headers), get("/js/app.js", headers), get("/js/app.js", "Range: bytes=0-1\r\n" + headers)});
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.header("Content-Type"), "text/javascript; charset=utf-8");
    // The tag comes from the plain file's time, even when the compressed sibling with another time
    // is sent.
    EXPECT_EQ(reply.header("Etag"), kEtag);
    EXPECT_EQ(reply.header("Content-Encoding").has_value(), c.compressed);
  }
  EXPECT_EQ(replies[0].body, c.compressed ? packed : "console.log('app');");
  EXPECT_EQ(replies[1].body, replies[0].body);
  EXPECT_EQ(replies[2].status, 206);
  // A range is cut from the bytes actually sent, so with compression it selects bytes of the
  // packed file.
  EXPECT_EQ(replies[2].body, replies[0].body.substr(0, 2));
}

// A sibling may be slightly older than its file: 9 ms passes, 10 ms does not, and a newer one is
// accepted. The coding name is matched without regard to case, and a quality of zero in either
// spelling counts as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Requests, Siblings,
    ::testing::Values(SiblingCase{"gzip, deflate, br", 0, true}, SiblingCase{"deflate, GZip;q=0.5", 0, true},
                      SiblingCase{"gzip", 9'000'000, true}, SiblingCase{"gzip", -3'000'000'000, true},
                      SiblingCase{"gzip", 10'000'000, false}, SiblingCase{"gzip", 2'000'000'000, false},
                      SiblingCase{"deflate", 0, false}, SiblingCase{"gzip;q=0", 0, false},
                      SiblingCase{"gzip; q=0.000", 0, false}, SiblingCase{"", 0, false}));

// The first answer also settles that there is no sibling. One that appears later is ignored by
// this server, even for a client that accepts gzip.
TEST_F(StaticAssetsTest, ASiblingIsNotLookedForAgainOnceItsFileIsKept) {
  std::vector<Reply> replies;
  serve([&](int port) -> Task<void> {
    replies.push_back(co_await fetch(port, "GET", "/js/app.js", "Accept-Encoding: gzip\r\n"));
    write_file(assets_ / "js/app.js.gz", "late sibling");
    replies.push_back(co_await fetch(port, "GET", "/js/app.js", "Accept-Encoding: gzip\r\n"));
  });
  EXPECT_EQ(replies[0].body, "console.log('app');");
  EXPECT_EQ(replies[1].body, "console.log('app');");
  EXPECT_FALSE(replies[1].header("Content-Encoding"));
}

// The first request keeps both forms at once. The plain file is deleted before anyone has asked
// for it uncompressed, yet the last request, without `Accept-Encoding`, still gets its text.
TEST_F(StaticAssetsTest, AKeptSiblingIsServedFromMemoryWithoutItsFile) {
  write_file(assets_ / "js/app.js.gz", "first sibling");
  std::vector<Reply> replies;
  serve([&](int port) -> Task<void> {
    replies.push_back(co_await fetch(port, "GET", "/js/app.js", "Accept-Encoding: gzip\r\n"));
    fs::remove(assets_ / "js/app.js");
    // Different content from the first sibling, so reading it from disk again would show in the
    // second reply.
    write_file(assets_ / "js/app.js.gz", "second sibling");
    replies.push_back(co_await fetch(port, "GET", "/js/app.js", "Accept-Encoding: gzip\r\n"));
    replies.push_back(co_await fetch(port, "GET", "/js/app.js"));
  });
  EXPECT_EQ(replies[0].body, "first sibling");
  EXPECT_EQ(replies[1].body, "first sibling");
  EXPECT_EQ(replies[1].header("Content-Encoding"), "gzip");
  EXPECT_EQ(replies[2].body, "console.log('app');");
}

}  // namespace
