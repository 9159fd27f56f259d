#include "server/tables/feed_hub.hpp"

#include "server/tables/outside_hosts.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FeedHub, IsAnHttpsBaseAddressWithoutPath) {
  EXPECT_EQ(Pavona::FEED_HUB_URL, "https://" + std::string(Pavona::OutsideHosts::kFeedHub));
  EXPECT_EQ(Pavona::FEED_HUB_URL.find('/', 8), std::string::npos);
}

}  // namespace
