// The image routes in the real server program, with its whole handler chain, against the fake
// media host over TLS: the chain's compression must leave a relayed coded body alone, HEAD
// must agree with GET, and the answers carry the headers of their family.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/media/origin_headers.hpp"
#include "tests/support/fake_media/fake_media.hpp"
#include "tests/support/http_test_client.hpp"

namespace {

using TestSupport::FakeMedia;

constexpr char kCodedBytes[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03 already coded \x00\x01";
// The length comes from the array size less the terminator, because the bytes contain NULs and a
// conversion from the pointer would stop at the first of them.
const std::string kCodedBody(kCodedBytes, sizeof kCodedBytes - 1);
// The blank after the last escape ends it; a letter a directly behind would be read as another hex
// digit.
const std::string kThumbnail = "\xff\xd8\xff a thumbnail";

// One fake media host and one server process serve the whole suite. The host's request log is
// shared as well, so a test that looks at it has to clear it first.
class ImagesInTheServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The fake comes first, since the server is started with the environment the fake supplies.
    media = new FakeMedia();
    media->add_path("/vi/*", [](const FakeMedia::Request& request) {
      FakeMedia::Answer answer;
      // Only hqdefault.jpg exists, so a request for a better size can succeed only by falling back
      // to it.
      if (request.path != "/vi/abcdefghijk/hqdefault.jpg") {
        answer.status = 404;
        answer.body = "no such thumbnail";
        return answer;
      }
      answer.headers = {{"Content-Type", "image/jpeg"}, {"Server", "upstream"}};
      answer.body = kThumbnail;
      return answer;
    });
    // The body is labelled as gzip already, which lets a test tell a relayed body from one that
    // was compressed a second time.
    media->add_path("/pl_c/*", [](const FakeMedia::Request&) {
      FakeMedia::Answer answer;
      answer.headers = {{"Content-Type", "image/png"}, {"Content-Encoding", "gzip"}};
      answer.body = kCodedBody;
      return answer;
    });
    // Avatar requests arrive here without their /ggpht prefix. The answer mixes headers that must
    // be dropped with content headers that must survive.
    media->add_path("/ytc/*", [](const FakeMedia::Request&) {
      FakeMedia::Answer answer;
      answer.headers = MediaTest::joined({{{"Content-Type", "image/jpeg"}, MediaTest::kForeignLocation},
                                          MediaTest::kOriginHeaders,
                                          MediaTest::kContentHeaders});
      answer.body = kThumbnail;
      return answer;
    });
    server = new StartupTest::ReadyServer(media->environment());
  }
  static void TearDownTestSuite() {
    // The reverse of the setup order: the server goes before the media host it was pointed at.
    delete server;
    delete media;
  }

  // Extra headers are passed as raw lines, each with its own line break at the end.
  static HttpTest::Reply ask(const std::string& method, const std::string& target, const std::string& headers = {}) {
    return server->ask(method, target, headers);
  }

  static inline FakeMedia* media = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

TEST_F(ImagesInTheServer, AThumbnailFoundThroughTheFallbackComesWithItsFamilyHeaders) {
  media->clear_log();
  // The client offers gzip, so the missing Content-Encoding below shows that the image was left
  // uncompressed by choice and not for want of an offer.
  const HttpTest::Reply reply = ask("GET", "/vi/abcdefghijk/maxres.jpg", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kThumbnail);
  EXPECT_FALSE(reply.header("Content-Encoding"));
  EXPECT_FALSE(reply.header("Server"));
  EXPECT_EQ(reply.header("Content-Type"), "image/jpeg");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(reply.header("X-Frame-Options"), "sameorigin");
  EXPECT_EQ(media->count("/vi/abcdefghijk/hqdefault.jpg"), 2u);  // the probe and the GET
}

// An image host answering for this server's origin: its cookies, policies and redirect stay
// behind, the server's own security headers stand, and the image's own headers go along.
TEST_F(ImagesInTheServer, AnImageHostCannotSpeakForThisServersOrigin) {
  // The thumbnail answer upstream sets no security headers, so this reply shows the server's own
  // values and serves as the reference for the avatar reply.
  const HttpTest::Reply own = ask("GET", "/vi/abcdefghijk/hqdefault.jpg");
  const HttpTest::Reply reply = ask("GET", "/ggpht/ytc/avatar");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kThumbnail);
  EXPECT_EQ(MediaTest::passed_on(reply.headers,
                                 MediaTest::joined({MediaTest::kOriginHeaders, {MediaTest::kForeignLocation}})),
            MediaTest::HeaderList{});
  EXPECT_FALSE(reply.header("Set-Cookie"));
  EXPECT_FALSE(reply.header("Location"));
  for (const char* name : {"Content-Security-Policy", "X-Frame-Options", "X-Content-Type-Options", "Referrer-Policy",
                           "Permissions-Policy"}) {
    // Asserted first because two absent headers would compare equal and let the next check pass
    // without testing a thing.
    ASSERT_TRUE(own.header(name)) << name;
    EXPECT_EQ(reply.header(name), own.header(name)) << name;
  }
  EXPECT_EQ(MediaTest::missing_content(reply.headers), MediaTest::HeaderList{});
}

TEST_F(ImagesInTheServer, ARelayedCodedBodyIsNotCodedAgainByTheChain) {
  // The offered codings would allow the chain to compress; an unchanged body and a single gzip
  // label prove that it did not.
  const HttpTest::Reply reply = ask("GET", "/pl_c/abc/cover.png", "Accept-Encoding: gzip, deflate\r\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Encoding"), "gzip");
  EXPECT_EQ(reply.body, kCodedBody);
}

TEST_F(ImagesInTheServer, HeadAgreesWithGet) {
  media->clear_log();
  // GET goes first, since the check of sent[1] below relies on this order.
  const HttpTest::Reply get = ask("GET", "/vi/abcdefghijk/hqdefault.jpg");
  const HttpTest::Reply head = ask("HEAD", "/vi/abcdefghijk/hqdefault.jpg");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), get.header("Content-Length"));
  EXPECT_EQ(head.header("Content-Type"), "image/jpeg");
  const auto sent = media->requests();
  // One upstream request for each client request: the exact name needs no fallback, and HEAD is
  // forwarded as HEAD instead of fetching a body to discard.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].method, "HEAD");
}

TEST_F(ImagesInTheServer, AForeignStoryboardAuthorityIsRefusedBeforeAnyUpstreamRequest) {
  media->clear_log();
  // The host name stands where i or i9 would be accepted. Even the refusal has to carry the CORS
  // header of the image family.
  const HttpTest::Reply reply = ask("GET", "/sb/yt3.ggpht.com/abc/s/M0.jpg");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(media->requests().empty());
}

}  // namespace
