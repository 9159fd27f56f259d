/*
 * Checks how proxy_video_url turns a stream's absolute URL into one on this server: the path and
 * query stay, and the original host moves into a host item, followed by a region item if one is
 * given. The result is a bare path unless a public address is passed to go in front.
 */
#include "server/content/videos/proxy_video_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Pavona::HttpServer::Utils::proxy_video_url;

struct UrlCase {
  std::string url;
  std::optional<std::string> region;
  std::string want;
};

class ProxyVideoUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ProxyVideoUrlTest, RewritesToThePlaybackRoute) {
  const UrlCase& c = GetParam();
  std::optional<std::string_view> region;
  // The view points into the test parameter, which outlives the call.
  if (c.region) region = *c.region;
  EXPECT_EQ(proxy_video_url(c.url, region), c.want);
}

// A missing item is appended, host before region, while an existing one is replaced where it
// stands: region=US&id=1 with DE becomes region=DE&id=1 and then the host. The port is dropped, so
// :8443 does not reach the host item, and an empty path becomes "/".
INSTANTIATE_TEST_SUITE_P(
    Urls, ProxyVideoUrlTest,
    ::testing::Values(UrlCase{"https://rr1---sn-a.googlevideo.com/videoplayback?expire=1&itag=22", std::nullopt,
                              "/videoplayback?expire=1&itag=22&host=rr1---sn-a.googlevideo.com"},
                      // An old host item gives way in its place, every value of it.
                      UrlCase{"https://rr1---sn-a.googlevideo.com/videoplayback?expire=1&host=old&x=2&host=older",
                              std::nullopt, "/videoplayback?expire=1&host=rr1---sn-a.googlevideo.com&x=2"},
                      UrlCase{"https://rr1---sn-a.googlevideo.com/videoplayback?id=1", std::string{"DE"},
                              "/videoplayback?id=1&host=rr1---sn-a.googlevideo.com&region=DE"},
                      UrlCase{"https://rr1---sn-a.googlevideo.com/videoplayback?region=US&id=1", std::string{"DE"},
                              "/videoplayback?region=DE&id=1&host=rr1---sn-a.googlevideo.com"},
                      // The query is written back form-encoded.
                      UrlCase{"https://h.googlevideo.com/videoplayback?mime=video%2Fmp4&t=a+b&s=%3D%26", std::nullopt,
                              "/videoplayback?mime=video%2Fmp4&t=a+b&s=%3D%26&host=h.googlevideo.com"},
                      UrlCase{"https://h.googlevideo.com:8443", std::nullopt, "/?host=h.googlevideo.com"},
                      UrlCase{"https://manifest.googlevideo.com/api/manifest/hls_playlist/id/1", std::nullopt,
                              "/api/manifest/hls_playlist/id/1?host=manifest.googlevideo.com"}));

TEST(ProxyVideoUrl, AbsoluteFormPutsThePublicAddressInFront) {
  const std::string url = "https://rr1---sn-a.googlevideo.com/videoplayback?id=1";
  EXPECT_EQ(proxy_video_url(url, std::nullopt, "https://nimbrel.example"),
            "https://nimbrel.example/videoplayback?id=1&host=rr1---sn-a.googlevideo.com");
  EXPECT_EQ(proxy_video_url(url, "DE", "https://nimbrel.example"),
            "https://nimbrel.example/videoplayback?id=1&host=rr1---sn-a.googlevideo.com&region=DE");
  // An empty public address counts as none and gives the bare path.
  EXPECT_EQ(proxy_video_url(url, std::nullopt, ""), proxy_video_url(url));
}

// A relative URL has no host to carry over into the query, so it is refused instead of being
// passed on.
TEST(ProxyVideoUrl, RefusesAUrlWithoutHost) {
  EXPECT_THROW(proxy_video_url("/videoplayback?id=1"), std::invalid_argument);
}

}  // namespace
