#include "app/player/player_scripts.hpp"

#include <gtest/gtest.h>

namespace PlayerScripts = Nimbrel::PlayerScripts;
using Nimbrel::AppLanguage;

namespace {

TEST(PlayerScripts, SecondsAreShortestRoundTripWithWholeNumbersEndingInPointZero) {
  EXPECT_EQ(PlayerScripts::secondsLiteral(75), "75.0");
  EXPECT_EQ(PlayerScripts::secondsLiteral(12.5), "12.5");
  EXPECT_EQ(PlayerScripts::secondsLiteral(0), "0.0");
  EXPECT_EQ(PlayerScripts::secondsLiteral(0.1), "0.1");
  EXPECT_EQ(PlayerScripts::secondsLiteral(1e21), "1e+21");
}

TEST(PlayerScripts, PendingSeekStoresTheRequestAndSeeksWhenThePageCan) {
  EXPECT_EQ(PlayerScripts::pendingSeek(75, true),
            "(() => {\n    window.tessaryPendingSeek = { seconds: 75.0, autoPlay: true };\n"
            "    if (typeof window.tessarySeekTo === 'function') {\n"
            "        return !!window.tessarySeekTo(75.0, true);\n    }\n    return false;\n})()");
}

TEST(PlayerScripts, PageCallsAreOptionalCalls) {
  EXPECT_EQ(PlayerScripts::seekBy(-10), "window.tessarySeekBy?.(-10)");
  EXPECT_EQ(PlayerScripts::startWatchTime(3),
            "window.tessaryWatchTimeGeneration = 3; window.tessaryStartWatchTime?.(3)");
  EXPECT_EQ(PlayerScripts::setLanguage(AppLanguage::japanese), "window.tessarySetLanguage?.('ja')");
  EXPECT_EQ(PlayerScripts::setTheaterMode(false), "window.tessarySetTheaterMode?.(false)");
  EXPECT_EQ(PlayerScripts::setPlayerFullScreen(true), "window.tessarySetPlayerFullScreen?.(true)");
  EXPECT_EQ(PlayerScripts::kVideoPlaying.size(), 302u);
}

}  // namespace
