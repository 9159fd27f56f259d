/*
 * Pins which host names and which addresses count as belonging to a media host, and how the name
 * of a mirror is put together. Bare names go straight to is_media_host, while addresses pass
 * through Url::parse first, so the second table also covers how the parsed parts are judged. The
 * length limit and the mirror name have tests of their own, because their inputs are built or come
 * in two parts.
 */
#include "server/web/media/media_host.hpp"

#include "server/base/web/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HostCase {
  std::string host;
  bool want;
};

class MediaHostTest : public ::testing::TestWithParam<HostCase> {};

// The host is repeated in the failure message because the suite has no name generator, so a
// failing case would otherwise be known by its index.
TEST_P(MediaHostTest, AcceptsOnlyWholeMediaHostNames) {
  EXPECT_EQ(Pavona::Helpers::is_media_host(GetParam().host), GetParam().want) << GetParam().host;
}

// The two domains follow different rules: names below googlevideo.com are accepted at one or more
// levels, but c.youtube.com is matched whole, so x.c.youtube.com is refused. Upper case, a final
// dot and an underscore are refused too, so a caller has to pass the name in its plain lower-case
// form.
INSTANTIATE_TEST_SUITE_P(
    Hosts, MediaHostTest,
    ::testing::Values(
        HostCase{"rr3---sn-abc1.googlevideo.com", true}, HostCase{"r7---b.googlevideo.com", true},
        HostCase{"a.b.googlevideo.com", true}, HostCase{"c.youtube.com", true},
        // Only names under the domain, never the domain itself.
        HostCase{"googlevideo.com", false}, HostCase{".googlevideo.com", false}, HostCase{"x..googlevideo.com", false},
        // A name that merely contains a media host.
        HostCase{"evil.com/r1---a.googlevideo.com", false}, HostCase{"r1---a.googlevideo.com.evil.com", false},
        HostCase{"r1---a.googlevideo.com@evil.com", false}, HostCase{"evil.com#r1---a.googlevideo.com", false},
        HostCase{"evilgooglevideo.com", false}, HostCase{"r1---a.googlevideo.com:8443", false},
        HostCase{"r1---a.googlevideo.com.", false}, HostCase{"R1---A.googlevideo.com", false},
        HostCase{"r1_a.googlevideo.com", false}, HostCase{"r1---a.googlevideo.com\r\nX: y", false},
        HostCase{"x.c.youtube.com", false}, HostCase{"www.youtube.com", false}, HostCase{"", false}));

TEST(MediaHost, RefusesNamesLongerThanDnsAllows) {
  // Each turn adds ten characters, so the loop ends at exactly 250. With the 15 of googlevideo.com
  // the name has 265 characters, above the 253 that DNS allows.
  std::string name;
  while (name.size() < 250) name += "abcdefghi.";
  EXPECT_FALSE(Pavona::Helpers::is_media_host(name + "googlevideo.com"));
  // The cut at 200 falls just after a dot, so the labels stay whole and the name has 215
  // characters. It differs from the refused one in length alone.
  EXPECT_TRUE(Pavona::Helpers::is_media_host(name.substr(0, 200) + "googlevideo.com"));
}

struct LocationCase {
  std::string location;
  bool want;
};

class MediaLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(MediaLocationTest, FollowsOnlyHttpsToMediaHosts) {
  const auto url = Pavona::Web::Url::parse(GetParam().location);
  EXPECT_EQ(Pavona::Helpers::is_media_location(url), GetParam().want) << GetParam().location;
}

// The refused addresses each break one condition: plain http, another port, user information, a
// foreign host, no host at all, or a media name that stands in the path.
INSTANTIATE_TEST_SUITE_P(Locations, MediaLocationTest,
                         ::testing::Values(LocationCase{"https://r2---sn-x.googlevideo.com/videoplayback?a=1", true},
                                           LocationCase{"https://c.youtube.com/videoplayback", true},
                                           LocationCase{"http://r2---sn-x.googlevideo.com/videoplayback", false},
                                           LocationCase{"https://r2---sn-x.googlevideo.com:444/videoplayback", false},
                                           LocationCase{"https://u:p@r2---sn-x.googlevideo.com/videoplayback", false},
                                           LocationCase{"https://127.0.0.1/videoplayback", false},
                                           LocationCase{"/videoplayback?a=1", false},
                                           LocationCase{"https://evil.example/r2---sn-x.googlevideo.com", false}));

TEST(MirrorHost, BuildsTheMirrorName) {
  EXPECT_EQ(Pavona::Helpers::mirror_host("7", "b"), "r7---b.googlevideo.com");
  // An empty second part keeps the three dashes, giving a label that ends in a dash.
  EXPECT_EQ(Pavona::Helpers::mirror_host("3", ""), "r3---.googlevideo.com");
}

}  // namespace
