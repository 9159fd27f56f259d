// The administrator's fields of the preferences form on their own.
#include "server/pages/preferences/preferences_form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Pavona::Config;
using Pavona::Web::QueryParams;

// Checks how read_admin_form turns a posted form and the present Config into the Config to use
// next. An absent or unusable field may keep the old value, clear it or switch it off, depending
// on the field, and the cases pin down which. Each result is compared with the Config passed in.
struct AddressCase {
  std::string posted;
  std::optional<std::string> want;
};

class SourceCodeAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(SourceCodeAddress, IsSetOnlyToAWebAddress) {
  Config config;
  config.modified_source_code_url = "https://old.example/src";
  const Config read = Pavona::Frontend::read_admin_form(QueryParams::parse(GetParam().posted), config);
  EXPECT_EQ(read.modified_source_code_url, GetParam().want);
}

// Three plus signs decode to three spaces, which count as no address and clear the setting, as a
// missing field does. An address of another scheme leaves the old one standing.
INSTANTIATE_TEST_SUITE_P(
    Admin, SourceCodeAddress,
    testing::Values(AddressCase{"modified_source_code_url=https%3A%2F%2Fnew.example%2Fx", "https://new.example/x"},
                    AddressCase{"modified_source_code_url=+++", std::nullopt}, AddressCase{"", std::nullopt},
                    AddressCase{"modified_source_code_url=javascript%3Aalert(1)", "https://old.example/src"}));

TEST(AdminForm, KeepsTheHomePageWithoutTheFieldAndAlwaysAssignsTheFeedMenu) {
  Config config;
  config.default_user_preferences.default_home = "Trending";
  config.registration_enabled = true;
  // The only entry sits at index 2, and the result is still a list of one. The checkbox for
  // registration is not posted, which reads as off although it was on.
  Config read = Pavona::Frontend::read_admin_form(QueryParams::parse("admin_feed_menu%5B2%5D=Playlists"), config);
  EXPECT_EQ(read.default_user_preferences.default_home, "Trending");
  EXPECT_EQ(read.default_user_preferences.feed_menu, std::vector<std::string>{"Playlists"});
  EXPECT_FALSE(read.registration_enabled);
  read = Pavona::Frontend::read_admin_form(QueryParams::parse("admin_default_home=Nowhere"), config);
  EXPECT_EQ(read.default_user_preferences.default_home, "Trending");
  // An empty home page is a value of its own and is stored, unlike the unknown name above.
  read = Pavona::Frontend::read_admin_form(QueryParams::parse("admin_default_home="), config);
  EXPECT_EQ(read.default_user_preferences.default_home, "");
}

}  // namespace
