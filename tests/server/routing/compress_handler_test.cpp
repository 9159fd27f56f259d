/*
 * Checks how the compress handler picks a coding and packs a body, and which headers the API,
 * abusable-API and frame handlers add. The choice is tested by plain calls. The other tests
 * register handlers and small routes on a test server, fetch from it over HTTP and compare what
 * arrives. Registration comes before serve, and replies are read after it returns.
 */
#include "server/routing/compress_handler.hpp"

#include "server/routing/chain_handlers.hpp"
#include "server/routing/route_filters.hpp"
#include "server/web/http/context.hpp"
#include "tests/server/web/http/server_fixture.hpp"
#include "tests/support/inflate.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using HttpTest::fetch;
using HttpTest::Reply;
using Pavona::Core::Task;
using Pavona::Http::Context;
using Pavona::Routing::Coding;

struct CodingCase {
  std::string accept_encoding;
  Coding want;
};

// The quotes keep the row with an empty header visible in a failure message.
void PrintTo(const CodingCase& c, std::ostream* os) { *os << '"' << c.accept_encoding << '"'; }

class AcceptedCoding : public ::testing::TestWithParam<CodingCase> {};

TEST_P(AcceptedCoding, PrefersGzipAndHonoursZeroQuality) {
  EXPECT_EQ(Pavona::Routing::accepted_coding(GetParam().accept_encoding), GetParam().want);
}

// Gzip wins wherever it is allowed, whatever the order or weight: "GZip;q=0.5, deflate" still
// gives Gzip. Quality counts only as zero or not, so q=0.000 rules a coding out and q=0.001 does
// not. Names match whole and in either case, which leaves out "x-gzip" and "gzipped". In
// "gzip;q=0, gzip" the second entry still counts, so a refused entry must not settle the matter.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedCoding,
    ::testing::Values(CodingCase{"gzip", Coding::Gzip}, CodingCase{"deflate", Coding::Deflate},
                      CodingCase{"deflate, gzip", Coding::Gzip}, CodingCase{"GZip;q=0.5, deflate", Coding::Gzip},
                      CodingCase{"br", Coding::Identity}, CodingCase{"", Coding::Identity},
                      CodingCase{"identity, *;q=0", Coding::Identity}, CodingCase{"gzip;q=0", Coding::Identity},
                      CodingCase{"gzip; q=0.000, deflate", Coding::Deflate}, CodingCase{"gzip;q=0.001", Coding::Gzip},
                      CodingCase{"gzip;level=1;q=0", Coding::Identity},
                      CodingCase{"deflate;q=0, gzip;q=0", Coding::Identity}, CodingCase{"gzip;q=0, gzip", Coding::Gzip},
                      CodingCase{"x-gzip", Coding::Identity}, CodingCase{"gzipped", Coding::Identity},
                      CodingCase{" , ,gzip ,", Coding::Gzip}));

// Comes to 32890 bytes: 13 fixed characters on each of 2000 lines, and 6890 digits. The repetition
// lets either coding shrink it, which the size check in the table test relies on.
const std::string kPage = [] {
  std::string page;
  for (int i = 0; i < 2000; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
  return page;
}();

class Compression : public HttpTest::ServerTest {
 protected:
  Compression() {
    server_.add_handler(
        std::make_shared<Pavona::Routing::FilteredCompressHandler>(Pavona::Routing::RouteFilters::build().compress));
    server_.get("/page", [](Context&) -> Task<std::string> { co_return kPage; });
    server_.get("/empty", [](Context&) -> Task<std::string> { co_return ""; });
    // Returns the same body as /page, so only the target can explain why this one stays uncoded.
    server_.get("/videoplayback", [](Context&) -> Task<std::string> { co_return kPage; });
    server_.get("/data_control", [](Context&) -> Task<std::string> { co_return kPage; });
    // Shares path and body with the GET route above, so the method is the only difference: GET is
    // coded, POST is not.
    server_.post("/data_control", [](Context&) -> Task<std::string> { co_return kPage; });
    server_.get("/streamed", [](Context& ctx) -> Task<std::string> {
      ctx.response().write(kPage.substr(0, 1000));
      // Sends the first 1000 bytes before the rest is returned, so the coding is settled by then
      // and both pieces must unpack as one page.
      co_await ctx.response().flush();
      co_return kPage.substr(1000);
    });
    server_.get("/own-coding", [](Context& ctx) -> Task<std::string> {
      // A route that names its own coding keeps it: the body must pass through untouched, not be
      // packed again as gzip.
      ctx.response().set_header("Content-Encoding", "br");
      co_return "already coded";
    });
    server_.get("/partial", [](Context& ctx) -> Task<std::string> {
      // The status alone marks this body as a part, while /range-header does it by the header
      // alone. Either mark must be enough to prevent coding, since a range counts the bytes of the
      // body as written.
      ctx.response().set_status(206);
      co_return kPage.substr(0, 500);
    });
    server_.get("/range-header", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_header("Content-Range", "bytes 0-499/1000");
      co_return kPage.substr(0, 500);
    });
  }
};

struct CompressCase {
  std::string method;
  std::string target;
  std::string accept_encoding;
  std::string want_coding;  // "" for a body as written
};

void PrintTo(const CompressCase& c, std::ostream* os) {
  *os << c.method << " " << c.target << " [" << c.accept_encoding << "]";
}

class CompressTable : public Compression, public ::testing::WithParamInterface<CompressCase> {};

TEST_P(CompressTable, TheBodyArrivesWholeInTheChosenCoding) {
  const CompressCase& c = GetParam();
  const std::string headers =
      c.accept_encoding.empty() ? std::string{} : "Accept-Encoding: " + c.accept_encoding + "\r\n";
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, c.method, c.target, headers); });
  const auto coding = reply.header("Content-Encoding");
  EXPECT_EQ(coding.value_or(""), c.want_coding);
  std::string body = reply.body;
  using TestSupport::Packing;
  if (c.want_coding == "gzip") body = TestSupport::inflated(body, Packing::Gzip);
  // Deflate is unpacked as a bare stream without a zlib wrapper, so this line also fixes the
  // format the handler must write.
  if (c.want_coding == "deflate") body = TestSupport::inflated(body, Packing::RawDeflate);
  std::string want = kPage;
  if (c.target == "/own-coding") want = "already coded";
  if (c.target == "/partial" || c.target == "/range-header") want = kPage.substr(0, 500);
  if (c.target == "/empty") want = "";
  EXPECT_EQ(body, want);
  // Rows with no coding or with br are left out because their bodies arrive as the route wrote
  // them.
  if (!c.want_coding.empty() && c.want_coding != "br") {
    EXPECT_LT(reply.body.size(), kPage.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompressTable,
    ::testing::Values(
        CompressCase{"GET", "/page", "gzip", "gzip"}, CompressCase{"GET", "/page", "deflate", "deflate"},
        CompressCase{"GET", "/page", "deflate, gzip", "gzip"},
        CompressCase{"GET", "/page", "gzip;q=0, deflate", "deflate"}, CompressCase{"GET", "/page", "gzip;q=0", ""},
        CompressCase{"GET", "/page", "", ""}, CompressCase{"GET", "/page", "br", ""},
        CompressCase{"GET", "/empty", "gzip", ""}, CompressCase{"GET", "/streamed", "gzip", "gzip"},
        CompressCase{"GET", "/streamed", "deflate", "deflate"}, CompressCase{"GET", "/videoplayback?id=1", "gzip", ""},
        CompressCase{"GET", "/data_control", "gzip", "gzip"}, CompressCase{"POST", "/data_control", "gzip", ""},
        CompressCase{"GET", "/own-coding", "gzip", "br"}, CompressCase{"GET", "/partial", "gzip", ""},
        CompressCase{"GET", "/range-header", "gzip", ""}));

// HEAD must announce the size of the gzip body, not the 32890 bytes of the page, while sending no
// body itself.
TEST_F(Compression, HeadAnnouncesTheLengthThatGetSends) {
  Reply get, head;
  serve([&](int port) -> Task<void> {
    get = co_await fetch(port, "GET", "/page", "Accept-Encoding: gzip\r\n");
    head = co_await fetch(port, "HEAD", "/page", "Accept-Encoding: gzip\r\n");
  });
  EXPECT_EQ(head.header("Content-Encoding"), "gzip");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size()));
  EXPECT_EQ(head.body, "");
}

class HeaderHandlers : public HttpTest::ServerTest {
 protected:
  // Called by the test and not from a constructor, because the switch differs by row. The order
  // matters: the API handler comes before the one that may refuse, so a refusal already carries
  // Access-Control-Allow-Origin.
  void add_handlers(bool disable_abusable) {
    const auto lists = Pavona::Routing::RouteFilters::build();
    server_.add_handler(std::make_shared<Pavona::Routing::APIHandler>(lists.api));
    server_.add_handler(
        std::make_shared<Pavona::Routing::DisableAbusableAPIHandler>(lists.disable_abusable_api, disable_abusable));
    server_.add_handler(std::make_shared<Pavona::Routing::DenyFrame>(lists.deny_frame));
    for (const char* path : {"/watch", "/embed/:id", "/api/v1/videos/:id", "/api/v1/comments/:id"})
      server_.get(path, [](Context&) -> Task<std::string> { co_return "answer"; });
  }
};

struct HeaderCase {
  std::string method;
  std::string target;
  // Passed to add_handlers; when true, the video route is refused with 403 while the comments
  // route still answers.
  bool disabled;
  int status;
  std::string acao;   // "" when absent
  std::string frame;  // "" when absent
  std::string body;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.method << " " << c.target << (c.disabled ? " (abusable API off)" : "");
}

class HeaderTable : public HeaderHandlers, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTable, AddsTheHeadersOfTheRequestsFamily) {
  const HeaderCase& c = GetParam();
  add_handlers(c.disabled);
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, c.method, c.target); });
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), c.acao);
  EXPECT_EQ(reply.header("X-Frame-Options").value_or(""), c.frame);
  EXPECT_EQ(reply.body, c.body);
}

constexpr const char* kRefusal = R"({"error":"This API endpoint has been disabled by the administrator."})";

// GET on the embed page is free of the frame header but HEAD is not, so the exemption goes by
// method as well as path. HEAD on a refused route keeps the 403 and loses the body. An unknown
// path still gets the frame header, so the handlers also run when no route matches.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderTable,
    ::testing::Values(HeaderCase{"GET", "/watch", false, 200, "", "sameorigin", "answer"},
                      HeaderCase{"GET", "/embed/abc", false, 200, "", "", "answer"},
                      HeaderCase{"HEAD", "/embed/abc", false, 200, "", "sameorigin", ""},
                      HeaderCase{"GET", "/api/v1/videos/abc", false, 200, "*", "sameorigin", "answer"},
                      // The refusal ends the chain before the frame header is added.
                      HeaderCase{"GET", "/api/v1/videos/abc", true, 403, "*", "", kRefusal},
                      HeaderCase{"HEAD", "/api/v1/videos/abc", true, 403, "*", "", ""},
                      HeaderCase{"GET", "/api/v1/comments/abc", true, 200, "*", "sameorigin", "answer"},
                      HeaderCase{"GET", "/missing", false, 404, "", "sameorigin", "Not Found"}));

}  // namespace
