#include "server/base/addresses/outside_addresses.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

namespace Addresses = Pavona::Addresses;

struct BaseAddress {
  std::string name;
  std::string address;
  std::string host;  // the host the address must name; "" where the table names none apart
};

void PrintTo(const BaseAddress& base, std::ostream* out) { *out << base.name; }

class BaseAddresses : public testing::TestWithParam<BaseAddress> {};

// The server appends paths to these ("/channel/<id>", "/embed/<id>", "/subscribe", ...), so
// each is "https://" and a host, nothing after it.
TEST_P(BaseAddresses, AreHttpsAndAHostWithoutPath) {
  const BaseAddress& base = GetParam();
  ASSERT_TRUE(base.address.starts_with("https://")) << base.address;
  const std::string host = base.address.substr(8);
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find_first_of("/?#@"), std::string::npos) << base.address;
  if (!base.host.empty()) {
    EXPECT_EQ(host, base.host);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BaseAddresses,
                         testing::Values(BaseAddress{"PlatformWebOrigin", std::string(Addresses::kPlatformWebOrigin),
                                                     std::string(Addresses::kPlatformWebHost)},
                                         BaseAddress{"FeedHub", Pavona::Addresses::FEED_HUB_URL,
                                                     std::string(Addresses::kFeedHub)},
                                         BaseAddress{"CommentsSite", std::string(Addresses::kCommentsSiteAddress), ""},
                                         BaseAddress{"ArchiveSite", std::string(Addresses::kArchiveSiteAddress), ""}),
                         [](const testing::TestParamInfo<BaseAddress>& info) { return info.param.name; });

}  // namespace
