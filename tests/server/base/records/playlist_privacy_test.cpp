#include "server/base/records/playlist_privacy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using Pavona::PlaylistPrivacy;

namespace {

struct Case {
  std::string_view text;
  std::optional<PlaylistPrivacy> want;
};

class ParsePlaylistPrivacy : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ParsePlaylistPrivacy, IgnoresCaseHyphensAndUnderscores) {
  EXPECT_EQ(Pavona::parse_playlist_privacy(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParsePlaylistPrivacy,
                         ::testing::Values(Case{"Public", PlaylistPrivacy::Public},
                                           Case{"unlisted", PlaylistPrivacy::Unlisted},
                                           Case{"PRIVATE", PlaylistPrivacy::Private},
                                           Case{"un-list_ed", PlaylistPrivacy::Unlisted},
                                           Case{"_public-", PlaylistPrivacy::Public}, Case{"Privat", std::nullopt},
                                           Case{"Privates", std::nullopt}, Case{"Pub lic", std::nullopt},
                                           Case{"", std::nullopt}, Case{"0", std::nullopt}));

TEST(PlaylistPrivacyNames, AreTheStoredLabelsAndReadBack) {
  for (PlaylistPrivacy p : {PlaylistPrivacy::Public, PlaylistPrivacy::Unlisted, PlaylistPrivacy::Private})
    EXPECT_EQ(Pavona::parse_playlist_privacy(Pavona::to_string(p)), p);
  EXPECT_EQ(Pavona::to_string(PlaylistPrivacy::Unlisted), "Unlisted");
  EXPECT_EQ(static_cast<int>(PlaylistPrivacy::Private), 2);
}
