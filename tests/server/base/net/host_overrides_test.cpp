#include "server/base/net/host_overrides.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using Pavona::Net::Endpoint;
using Pavona::Net::HostOverrides;
using Pavona::Net::parse_host_overrides;

TEST(HostOverrides, MapsHostsWithAndWithoutPorts) {
  HostOverrides overrides(
      parse_host_overrides("www.youtube.com:443=127.0.0.1:40123,I.YTIMG.com=127.0.0.1:40124,,v6.test=[::1]:8443"));
  EXPECT_EQ(overrides.lookup("www.youtube.com", 443), (Endpoint{"127.0.0.1", 40123}));
  EXPECT_FALSE(overrides.lookup("www.youtube.com", 80));
  EXPECT_EQ(overrides.lookup("i.ytimg.com", 443), (Endpoint{"127.0.0.1", 40124}));
  EXPECT_EQ(overrides.lookup("i.ytimg.com", 8080), (Endpoint{"127.0.0.1", 40124}));
  EXPECT_EQ(overrides.lookup("v6.test", 1), (Endpoint{"::1", 8443}));
  EXPECT_FALSE(overrides.lookup("youtube.com", 443));
}

TEST(HostOverrides, RefusesMalformedEntries) {
  for (const char* bad : {"www.youtube.com", "a=127.0.0.1", "a:x=127.0.0.1:1", "=127.0.0.1:1", "a=127.0.0.1:0"}) {
    EXPECT_THROW(parse_host_overrides(bad), std::invalid_argument) << bad;
  }
}
