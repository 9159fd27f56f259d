/*
 * Checks the two directions in which the proxy copies headers. Towards the upstream,
 * copy_forwarded_headers picks out a fixed list of client headers; towards the client,
 * copy_response_headers passes on everything except withheld and hop-by-hop names. Both helpers
 * below turn headers into plain lists of pairs and back, so a comparison covers order, spelling
 * and repeated lines as well as values.
 */
#include "server/web/media/proxy_headers.hpp"

#include "server/base/web/headers.hpp"
#include "server/web/http/response.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Uses add, so a name given twice stays as two lines; the joining and repeated-header cases depend
// on that.
Pavona::Web::Headers headers_of(const Fields& fields) {
  Pavona::Web::Headers headers;
  for (const auto& [name, value] : fields) headers.add(name, value);
  return headers;
}

// Keeps iteration order and the stored spelling, which makes the comparisons sensitive to both.
Fields fields_of(const Pavona::Web::Headers& headers) {
  Fields out;
  for (const auto& field : headers) out.emplace_back(field.name, field.value);
  return out;
}

struct ForwardCase {
  std::string name;
  Fields client;
  // Whether the forwarded request will carry a body; it decides if Content-Length may go along.
  bool with_body;
  Fields want;
};

class ForwardedHeadersTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardedHeadersTest, CopiesOnlyTheListedHeadersInListOrder) {
  Pavona::Web::Headers upstream;
  Pavona::Helpers::copy_forwarded_headers(headers_of(GetParam().client), upstream, GetParam().with_body);
  EXPECT_EQ(fields_of(upstream), GetParam().want);
}

// In order_and_case the client sends Range first, yet it comes out last, because the order is that
// of the forwarding list; ACCEPT comes out as accept, and Cookie, Authorization and User-Agent are
// dropped. Two Accept lines become one value, joined by a comma without a space. Content-Length 12
// survives only when with_body is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardedHeadersTest,
    ::testing::Values(ForwardCase{"order_and_case",
                                  {{"Range", "bytes=0-1"},
                                   {"Cookie", "SID=1"},
                                   {"ACCEPT", "*/*"},
                                   {"If-None-Match", "\"e\""},
                                   {"Authorization", "x"},
                                   {"Cache-Control", "no-cache"},
                                   {"Accept-Encoding", "gzip"},
                                   {"User-Agent", "ua"}},
                                  false,
                                  {{"accept", "*/*"},
                                   {"accept-encoding", "gzip"},
                                   {"cache-control", "no-cache"},
                                   {"if-none-match", "\"e\""},
                                   {"range", "bytes=0-1"}}},
                      ForwardCase{"repeated_lines_joined",
                                  {{"Accept", "video/mp4"}, {"accept", "*/*"}},
                                  false,
                                  {{"accept", "video/mp4,*/*"}}},
                      ForwardCase{"length_without_body_dropped", {{"Content-Length", "12"}}, false, {}},
                      ForwardCase{
                          "length_with_body_kept", {{"Content-Length", "12"}}, true, {{"content-length", "12"}}},
                      ForwardCase{"nothing_sent", {{"Host", "x"}}, false, {}}),
    [](const auto& info) { return info.param.name; });

TEST(ResponseHeaders, WithholdsListedAndHopByHopHeadersKeepingSpelling) {
  // X-Hop is an ordinary name that becomes hop-by-hop only because Connection lists it. The two
  // x-goog-hash lines differ in case and must both survive, each with its own spelling.
  const Pavona::Web::Headers upstream = headers_of({{"Content-Type", "video/mp4"},
                                                    {"SERVER", "gvs 1.0"},
                                                    {"Alt-Svc", "h3=\":443\""},
                                                    {"Access-Control-Allow-Origin", "https://www.youtube.com"},
                                                    {"Timing-Allow-Origin", "*"},
                                                    {"Cross-Origin-Resource-Policy", "cross-origin"},
                                                    {"Report-To", "{}"},
                                                    {"Connection", "keep-alive, X-Hop"},
                                                    {"X-Hop", "1"},
                                                    {"Transfer-Encoding", "chunked"},
                                                    {"Keep-Alive", "timeout=5"},
                                                    {"Content-Range", "bytes 0-1/2"},
                                                    {"x-goog-hash", "a"},
                                                    {"X-Goog-Hash", "b"},
                                                    {"Last-Modified", "then"}});
  Pavona::Http::Response response;
  // Values set beforehand must be replaced by the upstream's, not joined with them or sent twice.
  response.set_header("Content-Type", "text/html");
  response.set_header("Last-Modified", "earlier");
  // Content-Range is withheld here only because the caller names it in the last argument.
  Pavona::Helpers::copy_response_headers(upstream, response, {"content-range"});
  // Last-Modified comes last in the upstream list but second here: it was already set on the
  // response, so it keeps its place and takes the new value "then". The hash lines are appended
  // after it.
  EXPECT_EQ(
      fields_of(response.headers()),
      (Fields{{"Content-Type", "video/mp4"}, {"Last-Modified", "then"}, {"x-goog-hash", "a"}, {"X-Goog-Hash", "b"}}));
}

TEST(ResponseHeaders, WithheldNamesCompareWithoutCase) {
  for (std::string_view name : Pavona::Helpers::WITHHELD_RESPONSE_HEADERS) {
    std::string upper(name);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Pavona::Helpers::is_withheld(upper)) << upper;
  }
  EXPECT_TRUE(Pavona::Helpers::is_withheld("Access-Control-Allow-Credentials"));
  EXPECT_TRUE(Pavona::Helpers::is_withheld("access-control-max-age"));
  // The longer access-control names above are withheld while this bare one is not, so sharing the
  // first fourteen characters is not enough for a match.
  EXPECT_FALSE(Pavona::Helpers::is_withheld("access-control"));
  EXPECT_FALSE(Pavona::Helpers::is_withheld("content-type"));
}

}  // namespace
