// The companion relay as the route table binds it, against scripted companions on loopback.
#include "server/web/media/companion_relay.hpp"

#include "server/platform/yt_backend/post_json.hpp"
#include "tests/server/web/media/media_fixture.hpp"
#include "tests/server/web/media/origin_headers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace MediaTest;

// Shared setup for the relay tests. A test scripts the companion's answers in a handler, sends a
// client request through the server, then compares what the companion recorded with what the
// client got back. start_companion comes before the request, because it also puts the companion's
// address into the server's configuration.
class CompanionRelay : public MediaFixture {
 protected:
  // A plain-HTTP companion that answers with `handler`, configured as the only entry.
  void start_companion(FakeOrigin::Handler handler) {
    // The port is known once the origin exists, so it is created before its URL is built.
    companion_ = std::make_unique<FakeOrigin>(std::move(handler));
    // The configured URL ends in /companion and client paths begin with it, yet the prefix must
    // not be doubled: /companion/videoplayback?x=1 reaches the companion under that same target.
    use_companion("http://127.0.0.1:" + std::to_string(companion_->port()) + "/companion");
  }
  // Needs an earlier start_companion; until then the pointer is null.
  FakeOrigin& companion() { return *companion_; }

  std::unique_ptr<FakeOrigin> companion_;
};

// Two Cookie lines go in and one comes out: SID and PREFS belong to this server and are dropped,
// while theme=dark and lang=de are joined with "; ". X-Trace is an ordinary field made hop-by-hop
// by being named in Connection, so the relay has to read that list as well as knowing the fixed
// names.
TEST_F(CompanionRelay, PassesTheRequestOnLessHopByHopFieldsAndTheServersOwnCookies) {
  start_companion([](const Recorded&) { return Reply{answer("ok")}; });
  const HttpTest::Reply reply =
      request("GET", "/companion/videoplayback?x=1&y=a%2Fb",
              "Host: nimbrel.test:3000\r\nAuthorization: Bearer secret\r\nCookie: SID=s1; theme=dark\r\n"
              "Cookie: PREFS=%7B%7D; lang=de\r\nConnection: X-Trace\r\nX-Trace: 1\r\nKeep-Alive: timeout=5\r\n"
              "Proxy-Authorization: Basic eA==\r\nTE: trailers\r\nRange: bytes=0-99\r\nAccept-Encoding: identity\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "ok");
  // An ASSERT, since indexing the first request of an empty list below would be undefined.
  ASSERT_EQ(companion().requests().size(), 1u);
  const Recorded& sent = companion().requests()[0];
  EXPECT_EQ(sent.method, "GET");
  // The target is compared undecoded: %2F has to stay coded, or the companion would see a slash
  // inside the value of y.
  EXPECT_EQ(sent.target, "/companion/videoplayback?x=1&y=a%2Fb");
  // The client's own Host goes through, not the loopback address the relay connects to.
  EXPECT_EQ(sent.header("Host").value_or(""), "nimbrel.test:3000");
  EXPECT_EQ(sent.header("Authorization").value_or(""), "Bearer secret");
  EXPECT_EQ(sent.header("Cookie").value_or(""), "theme=dark; lang=de");
  EXPECT_EQ(sent.header("Range").value_or(""), "bytes=0-99");
  EXPECT_EQ(sent.header("Accept-Encoding").value_or(""), "identity");
  // Content-Length is in the list because a GET without a body should not announce one.
  for (const char* gone : {"X-Trace", "Keep-Alive", "Proxy-Authorization", "TE", "Content-Length"})
    EXPECT_FALSE(sent.header(gone)) << gone;
  // The relay may send a Connection field of its own for its link to the companion, so the check
  // is merely that the client's value did not get through.
  EXPECT_NE(sent.header("Connection").value_or("none"), "X-Trace");
}

// With SID and PREFS removed nothing remains, and the field has to go entirely rather than be sent
// with an empty value.
TEST_F(CompanionRelay, OnlyOwnCookiesMeansNoCookieField) {
  start_companion([](const Recorded&) { return Reply{answer("ok")}; });
  request("GET", "/companion/x", "Cookie: SID=s1; PREFS=p\r\n");
  ASSERT_EQ(companion().requests().size(), 1u);
  EXPECT_FALSE(companion().requests()[0].header("Cookie"));
}

// Bytes 10-19 are ten bytes, matching the Content-Length the client must see. X-Own is named in
// the companion's Connection field, which makes it a field for that one hop, so it must not come
// back.
TEST_F(CompanionRelay, APartialAnswerComesBackWithItsStatusHeadersAndBytes) {
  start_companion([](const Recorded&) {
    return Reply{answer("0123456789",
                        "Content-Range: bytes 10-19/100\r\nContent-Type: video/mp4\r\nX-Own: 1\r\n"
                        "Connection: keep-alive, X-Own\r\n",
                        206)};
  });
  const HttpTest::Reply reply = request("GET", "/companion/videoplayback?itag=18", "Range: bytes=10-19\r\n");
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.body, "0123456789");
  EXPECT_EQ(reply.header("Content-Range").value_or(""), "bytes 10-19/100");
  EXPECT_EQ(reply.header("Content-Type").value_or(""), "video/mp4");
  EXPECT_EQ(reply.header("Content-Length").value_or(""), "10");
  EXPECT_FALSE(reply.header("X-Own"));
  // The companion sent no CORS field here, so one in the reply would have been added by the relay.
  EXPECT_FALSE(reply.header("Access-Control-Allow-Origin"));
}

// The first request names no coding, so the relay asks for gzip or deflate on its own account and
// has to undo it: the client gets 5000 plain bytes and no Content-Encoding. The second asks for
// gzip itself; its field goes on unchanged and the coded bytes come back untouched.
TEST_F(CompanionRelay, ACodedBodyIsDecodedOnlyForAClientThatAskedForNoCoding) {
  const std::string text(5000, 'z');
  start_companion([&text](const Recorded&) {
    return Reply{answer(BackendTest::gzip(text), "Content-Encoding: gzip\r\nContent-Type: application/json\r\n")};
  });
  const HttpTest::Reply plain = request("GET", "/companion/api/v1/x");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, text);
  EXPECT_FALSE(plain.header("Content-Encoding"));
  // back() is the request just made; the companion keeps recording across both halves of the test.
  EXPECT_EQ(companion().requests().back().header("Accept-Encoding").value_or(""), "gzip, deflate");

  const HttpTest::Reply coded = request("GET", "/companion/api/v1/x", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(coded.header("Content-Encoding").value_or(""), "gzip");
  EXPECT_EQ(coded.body, BackendTest::gzip(text));
  EXPECT_EQ(companion().requests().back().header("Accept-Encoding").value_or(""), "gzip");
}

// A companion that codes its answer whatever the client asked: a client that does not take the
// coding gets the body decoded, one that takes it gets it as sent.
struct AcceptCase {
  // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  std::string accept_encoding;
  bool coded;  // the body reaches the client gzip-coded
};

// GoogleTest finds this overload by argument type and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class CompanionCodings : public CompanionRelay, public testing::WithParamInterface<AcceptCase> {};

// The companion sends gzip whatever it was asked, so the choice between passing on and decoding
// rests on the client's Accept-Encoding. Body and Content-Encoding have to change together: a
// decoded body still marked gzip, or a coded one without the mark, would be unreadable to the
// client.
TEST_P(CompanionCodings, ReachTheClientOnlyAsItAccepts) {
  const std::string text(5000, 'z');
  start_companion([&text](const Recorded&) {
    return Reply{answer(BackendTest::gzip(text), "Content-Encoding: gzip\r\nContent-Type: application/json\r\n")};
  });
  const HttpTest::Reply reply =
      request("GET", "/companion/api/v1/x", "Accept-Encoding: " + GetParam().accept_encoding + "\r\n");
  EXPECT_EQ(reply.status, 200);
  // A missing field is read as an empty string, so the decoded cases expect no coding to be named.
  EXPECT_EQ(reply.header("Content-Encoding").value_or(""), GetParam().coded ? "gzip" : "");
  EXPECT_EQ(reply.body, GetParam().coded ? BackendTest::gzip(text) : text);
}

// Finding the word gzip in the field is not enough. A weight of zero refuses the coding, whether
// written q=0 or q=0.000 and with or without a space before it, while q=0.5 accepts it and * takes
// any coding.
INSTANTIATE_TEST_SUITE_P(AcceptEncoding, CompanionCodings,
                         testing::Values(AcceptCase{"identity", "identity", false},
                                         AcceptCase{"other_coding", "br", false},
                                         AcceptCase{"gzip_refused", "gzip;q=0, deflate", false},
                                         AcceptCase{"gzip_refused_spelled_out", "deflate, gzip; q=0.000", false},
                                         AcceptCase{"gzip", "gzip", true},
                                         AcceptCase{"gzip_weighted", "br, gzip;q=0.5", true},
                                         AcceptCase{"any", "*", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The relay must not turn either method into a GET. For HEAD the companion announces 42 bytes and
// sends none, as HTTP lays down, so the relay has to pass the length on without waiting for a
// body.
TEST_F(CompanionRelay, OptionsAndHeadKeepTheirMethod) {
  start_companion([](const Recorded& r) {
    if (r.method == "HEAD") return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n"};
    return Reply{answer("", "Allow: GET, POST, OPTIONS\r\n", 204)};
  });
  const HttpTest::Reply options = request("OPTIONS", "/companion/youtubei/v1/player");
  EXPECT_EQ(options.status, 204);
  EXPECT_EQ(options.header("Allow").value_or(""), "GET, POST, OPTIONS");
  const HttpTest::Reply head = request("HEAD", "/companion/videoplayback?itag=18");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length").value_or(""), "42");
  ASSERT_EQ(companion().requests().size(), 2u);
  EXPECT_EQ(companion().requests()[0].method, "OPTIONS");
  EXPECT_EQ(companion().requests()[1].method, "HEAD");
}

// The first attempt ends with no byte of an answer, so nothing has reached the client and a second
// attempt is still possible. It needs the complete body again, which means the relay has to keep
// the body until an attempt succeeds.
TEST_F(CompanionRelay, APostWhoseFirstAttemptFailsIsSentWholeAgain) {
  int answered = 0;
  start_companion([&answered](const Recorded&) {
    // The counter is raised on each request, so the first one alone gets the empty, broken-off
    // reply.
    if (answered++ == 0) return Reply{"", true};
    return Reply{answer(R"({"ok":true})", "Content-Type: application/json\r\n")};
  });
  const std::string body = R"({"videoId":"abcdefghijk","context":{"client":"x"}})";
  const HttpTest::Reply reply =
      request("POST", "/companion/youtubei/v1/player", "Content-Type: application/json\r\n", body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"ok":true})");
  ASSERT_EQ(companion().requests().size(), 2u);
  // Both attempts are compared with the original body, so a retry sent empty or from a half-read
  // position would show up here.
  for (const Recorded& sent : companion().requests()) {
    EXPECT_EQ(sent.body, body);
    EXPECT_EQ(sent.header("Content-Length").value_or(""), std::to_string(body.size()));
  }
  // Two connections for two requests: the retry opens a new one instead of reusing the one that
  // failed.
  EXPECT_EQ(companion().connections(), 2);
}

// One byte over the bound is the smallest body to be refused. The 413 has to come before the
// companion is contacted, so that it never sees part of an upload.
TEST_F(CompanionRelay, APostBodyBeyondTheBoundIsRefusedBeforeAnythingIsSent) {
  start_companion([](const Recorded&) { return Reply{answer("ok")}; });
  const std::string body(Pavona::Routes::Companion::kMaxRelayedBody + 1, 'a');
  EXPECT_EQ(request("POST", "/companion/upload", {}, body).status, 413);
  EXPECT_TRUE(companion().requests().empty());
}

// A 401 is a complete answer, not a failed attempt. It goes to the client with its body, and the
// request count of one shows that it set off no retry.
TEST_F(CompanionRelay, AnErrorStatusOfTheCompanionIsPassedOn) {
  start_companion([](const Recorded&) { return Reply{answer("bad key", {}, 401)}; });
  const HttpTest::Reply reply = request("POST", "/companion/youtubei/v1/player", {}, "{}");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "bad key");
  EXPECT_EQ(companion().requests().size(), 1u);
}

// A companion's answer speaks for this server's origin as far as the other proxies' do: no
// cookies, policies or CORS answers of its own, and a redirect only to a path on this server.
struct LocationCase {
  const char* name;
  std::string sent;
  // With no value, the reply must carry no Location field at all.
  std::optional<std::string> want;
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class CompanionHeaders : public CompanionRelay, public testing::WithParamInterface<LocationCase> {};

// The scripted answer mixes three groups: fields that would act on this server's origin, fields
// that describe the content, and the Location of the case. Status and body must survive whichever
// fields are taken out, even when a 302 is left without its Location.
TEST_P(CompanionHeaders, NoneThatBelongsToTheOrigin) {
  const std::string lines = header_lines(joined({kOriginHeaders, kContentHeaders, {{"Location", GetParam().sent}}}));
  start_companion([&lines](const Recorded&) { return Reply{answer("moved", lines, 302)}; });
  const HttpTest::Reply reply = request("GET", "/companion/latest_version?id=x", "Accept-Encoding: identity\r\n");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.body, "moved");
  // Of the content's own fields those the player reads.
  EXPECT_EQ(missing_content(reply.headers), (HeaderList{{"X-Content-Note", "kept"}}));
  // Lists the origin fields that got through, so an empty list is the passing result.
  EXPECT_EQ(passed_on(reply.headers, kOriginHeaders), HeaderList{});
  for (const char* name : {"Set-Cookie", "Content-Security-Policy", "Access-Control-Allow-Origin"})
    EXPECT_FALSE(reply.header(name)) << name;
  // Two optionals are compared, so a Location that is present but empty would not pass for a
  // missing one.
  EXPECT_EQ(reply.header("Location"), GetParam().want);
}

// Starting with a slash does not make a target local. Browsers read //host as another host, treat
// a backslash like a slash, and drop tabs before parsing, so "/\t/evil.example/x" turns into
// "//evil.example/x". A relative reference is dropped too, and the rooted path comes back with its
// query unchanged.
INSTANTIATE_TEST_SUITE_P(Locations, CompanionHeaders,
                         testing::Values(LocationCase{"another_host", "https://evil.example/", std::nullopt},
                                         LocationCase{"no_scheme", "//evil.example/x", std::nullopt},
                                         LocationCase{"backslash", "/\\evil.example/x", std::nullopt},
                                         LocationCase{"tab_between_slashes", "/\t/evil.example/x", std::nullopt},
                                         LocationCase{"relative_reference", "elsewhere", std::nullopt},
                                         LocationCase{"path_here", "/companion/videoplayback?id=x&itag=18",
                                                      "/companion/videoplayback?id=x&itag=18"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only what the player reads comes back from a companion: a document of another type would be
// one of this server's origin, and a Link header would have the browser fetch for it.
struct TypeCase {
  const char* name;
  std::string content_type;
  // 200 if the type may pass, 502 if the whole answer is refused.
  int want;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class CompanionTypes : public CompanionRelay, public testing::WithParamInterface<TypeCase> {};

// A type that is not let through costs the client the whole answer: a 502 with an empty body, not
// the same bytes under another type. Link, Refresh and the companion's own note are checked in
// both outcomes, since an accepted type does not bring them along.
TEST_P(CompanionTypes, OnlyThePlayersReachTheClient) {
  const std::string lines = "Content-Type: " + GetParam().content_type +
                            "\r\nLink: <https://evil.example/x.js>; rel=preload; as=script\r\n"
                            "Refresh: 0; url=https://evil.example/\r\nX-Companion-Note: own\r\n";
  start_companion([&lines](const Recorded&) { return Reply{answer("<html><script>1</script></html>", lines)}; });
  const HttpTest::Reply reply = request("GET", "/companion/api/v1/captions/x", "Accept-Encoding: identity\r\n");
  EXPECT_EQ(reply.status, GetParam().want);
  if (reply.status == 200) {
    // Compared with its parameters, so "; charset=utf-8" has to survive.
    EXPECT_EQ(reply.header("Content-Type"), GetParam().content_type);
  } else {
    EXPECT_EQ(reply.body, "");
    // A refused type is a final result; asking again would bring the same answer.
    EXPECT_EQ(companion().requests().size(), 1u) << "asked again";
  }
  for (const char* name : {"Link", "Refresh", "X-Companion-Note"}) EXPECT_FALSE(reply.header(name)) << name;
}

// An XML suffix does not decide the matter: application/dash+xml passes while
// application/xhtml+xml and image/svg+xml, which a browser can render with scripts, do not. The
// page in capitals checks that letter case and stray spaces do not get HTML through.
INSTANTIATE_TEST_SUITE_P(Types, CompanionTypes,
                         testing::Values(TypeCase{"json", "application/json; charset=utf-8", 200},
                                         TypeCase{"dash_manifest", "application/dash+xml", 200},
                                         TypeCase{"captions", "text/vtt", 200}, TypeCase{"video", "video/mp4", 200},
                                         TypeCase{"page", "text/html", 502},
                                         TypeCase{"page_in_capitals", " TEXT/HTML ;charset=utf-8", 502},
                                         TypeCase{"svg", "image/svg+xml", 502},
                                         TypeCase{"xml_document", "application/xhtml+xml", 502},
                                         TypeCase{"script", "text/javascript", 502}),
                         [](const auto& info) { return std::string(info.param.name); });

// Coded bodies that cost far more to decode than they are worth; each is refused before
// anything reaches the client.
struct CostlyBody {
  const char* name;
  // The Content-Encoding to send, which has to match the layers that body() puts on: "gzip, gzip"
  // for data compressed twice.
  std::string encoding;
  std::string (*body)();  // built when the case runs: some are large
};

void PrintTo(const CostlyBody& c, std::ostream* os) { *os << c.name; }

// Each round compresses the previous result, so the data needs as many rounds of decoding; zero
// rounds give it back unchanged.
std::string gzip_times(std::string data, int times) {
  for (int i = 0; i < times; ++i) data = BackendTest::gzip(data);
  return data;
}

class CompanionRelayRefuses : public CompanionRelay, public testing::WithParamInterface<CostlyBody> {};

// The costly answer is requested together with two plain ones. The plain requests must still
// succeed, so refusing the first may not stall or bring down the server for the others.
TEST_P(CompanionRelayRefuses, ACostlyCodedBodyWhileOtherRequestsAreServed) {
  // Built before the companion starts, so the cost of compressing falls outside the requests.
  const std::string body = GetParam().body();
  const std::string coded = answer(body, "Content-Encoding: " + GetParam().encoding + "\r\n");
  start_companion([&coded](const Recorded& r) {
    if (r.target == "/companion/api/v1/plain") return Reply{answer("plain")};
    return Reply{coded};
  });
  const std::vector<HttpTest::Reply> replies =
      requests_at_once({"/companion/api/v1/coded", "/companion/api/v1/plain", "/companion/api/v1/plain"});
  ASSERT_EQ(replies.size(), 3u);
  // A 502 is still possible because no head has been sent; the decoding limits therefore have to
  // strike before the relay commits to a 200.
  EXPECT_EQ(replies[0].status, 502);
  EXPECT_EQ(replies[0].body, "");
  for (std::size_t i = 1; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].status, 200);
    EXPECT_EQ(replies[i].body, "plain");
  }
  // The companion answered; a refused answer is not asked for again.
  std::size_t coded_asked = 0;
  // The three requests overlap and may arrive in any order, so the coded one is counted by its
  // target, not looked up by position. The comparison adds 1 or 0.
  for (const Recorded& sent : companion().requests()) coded_asked += sent.target == "/companion/api/v1/coded";
  EXPECT_EQ(coded_asked, 1u);
}

// The cases reach different limits. 16 << 20 zeros are 16,777,216 bytes that gzip shrinks about a
// thousandfold, and a second layer shrinks them further. The third decodes to one byte more than
// the largest answer allowed. The last holds a single "x" under five layers, so it is the number
// of codings, not the size, that gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionRelayRefuses,
    testing::Values(CostlyBody{"gzip_of_zeros", "gzip", [] { return BackendTest::gzip(std::string(16 << 20, '\0')); }},
                    CostlyBody{"gzip_of_gzip_of_zeros", "gzip, gzip",
                               [] { return gzip_times(std::string(16 << 20, '\0'), 2); }},
                    CostlyBody{"past_the_answer_size", "gzip",
                               [] { return BackendTest::gzip(std::string(YoutubeAPI::kMaxAnswerSize + 1, ' ')); }},
                    CostlyBody{"too_many_codings", "gzip, gzip, gzip, gzip, gzip", [] { return gzip_times("x", 5); }}),
    [](const auto& info) { return std::string(info.param.name); });

// These tests start no scripted companion, so companion() must not be called in them.
class UnreachableCompanion : public CompanionRelay {};

// With nobody to record requests, the test looks at the outcome alone: failing to connect must
// become an error status, since an empty 200 would look to a player like a finished download.
TEST_F(UnreachableCompanion, IsA502AfterTheSecondAttemptNeverAnEmpty200) {
  BackendTest::Refuser refuser;
  use_companion("http://127.0.0.1:" + std::to_string(refuser.port()) + "/companion");
  const HttpTest::Reply reply = request("GET", "/companion/videoplayback?x=1");
  EXPECT_EQ(reply.status, 502);
  EXPECT_EQ(reply.body, "");
}

// use_companion is not called, so the relay has nowhere to send the request and must still answer.
TEST_F(UnreachableCompanion, NoCompanionConfiguredIsA502) {
  const HttpTest::Reply reply = request("GET", "/companion/videoplayback?x=1");
  EXPECT_EQ(reply.status, 502);
}

// Once the 200 has gone out the status can't be changed. The way left to report the failure is to
// close the connection short of the promised length, so that the client sees a truncated transfer.
TEST_F(CompanionRelay, AnAnswerBrokenAfterItsHeadEndsTheConnectionWithoutAShortAnswer) {
  start_companion([](const Recorded&) {
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: video/mp4\r\n\r\n0123456789", true};
  });
  // The raw bytes are read because a parsed reply could hide how the connection ended.
  const std::string raw = raw_request("GET", "/companion/videoplayback?x=1");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << raw;
  const std::size_t body = raw.find("\r\n\r\n");
  // Has to stop the test here: npos plus 4 wraps round to 3, and the substr below would quietly
  // return the wrong text.
  ASSERT_NE(body, std::string::npos);
  // The head promised 1000 bytes; the connection ends after the ten that came.
  EXPECT_NE(raw.find("Content-Length: 1000"), std::string::npos) << raw;
  // The 4 skips the blank line that ends the head. Nothing may follow the ten bytes, neither
  // padding nor an error page.
  EXPECT_EQ(raw.substr(body + 4), "0123456789");
  // A failure once the head was out is not tried again.
  EXPECT_EQ(companion().requests().size(), 1u);
}

}  // namespace
