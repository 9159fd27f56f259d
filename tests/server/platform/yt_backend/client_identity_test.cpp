/*
 * Checks how client types and configurations print, and that the identity table is laid out in the
 * order of the type values. Both tests call plain functions, so they need no fake platform and no
 * fixture.
 */
#include "server/platform/yt_backend/client_identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using YoutubeAPI::ClientConfig;
using YoutubeAPI::ClientType;

TEST(ClientIdentity, PrintedFormsOfTypesAndConfigurations) {
  // The value 15 is one past the last type of the fifteen-row table, so it prints as a bracketed
  // number instead of a name. An absent region prints as nil, while a present one is quoted, with
  // the quote, backslash, newline and "#{" inside it escaped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {YoutubeAPI::to_string(ClientType::Web), "YoutubeAPI::ClientType::Web"},
      {YoutubeAPI::to_string(ClientType::TvSimply), "YoutubeAPI::ClientType::TvSimply"},
      {YoutubeAPI::to_string(static_cast<ClientType>(15)), "YoutubeAPI::ClientType[15]"},
      {YoutubeAPI::to_string(YoutubeAPI::FALLBACK_CLIENT_CONFIG()),
       "YoutubeAPI::ClientConfig(@client_type=YoutubeAPI::ClientType::Web, @region=\"US\")"},
      {YoutubeAPI::to_string(ClientConfig{ClientType::IOS, std::nullopt}),
       "YoutubeAPI::ClientConfig(@client_type=YoutubeAPI::ClientType::IOS, @region=nil)"},
      {YoutubeAPI::to_string(ClientConfig{ClientType::Web, "a\"b\\c\n#{x}"}),
       "YoutubeAPI::ClientConfig(@client_type=YoutubeAPI::ClientType::Web, @region=\"a\\\"b\\\\c\\n\\#{x}\")"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(ClientIdentity, TableRowsFollowTheirTypes) {
  const auto& table = YoutubeAPI::CLIENT_TABLE();
  EXPECT_EQ(table.size(), 15u);
  // Comparing addresses shows that the lookup hands out the table's own row, index 11 here, and
  // not an equal copy.
  EXPECT_EQ(&YoutubeAPI::client_identity(ClientType::IOSMusic), &table[11]);
  // Absent fields stay absent rather than empty.
  const YoutubeAPI::ClientIdentity& bare = YoutubeAPI::client_identity(ClientType::TvSimply);
  EXPECT_FALSE(bare.screen || bare.android_sdk_version || bare.user_agent || bare.device_make || bare.device_model ||
               bare.os_name || bare.os_version || bare.platform);
}
