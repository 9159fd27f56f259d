/*
 * Pins the exact script text sent to the player page and the token check on the messages that come
 * back. `MessageToken::scope` hands a token to a script, and `MessageToken::open` gives out a
 * message's body only if it carries the same token. The script tests compare whole strings, so a
 * change of wording or spacing in a script has to be repeated here.
 */
#include "app/player/player_scripts.hpp"

#include <gtest/gtest.h>

namespace PlayerScripts = Nimbrel::PlayerScripts;
using Nimbrel::AppLanguage;

namespace {

TEST(PlayerScripts, SecondsAreShortestRoundTripWithWholeNumbersEndingInPointZero) {
  EXPECT_EQ(PlayerScripts::secondsLiteral(75), "75.0");
  EXPECT_EQ(PlayerScripts::secondsLiteral(12.5), "12.5");
  EXPECT_EQ(PlayerScripts::secondsLiteral(0), "0.0");
  // 0.1 has no exact binary form, so the shortest text that reads back as the same double is
  // expected, not a long run of digits. 1e21 is whole too but keeps its exponent form without a
  // ".0".
  EXPECT_EQ(PlayerScripts::secondsLiteral(0.1), "0.1");
  EXPECT_EQ(PlayerScripts::secondsLiteral(1e21), "1e+21");
}

TEST(PlayerScripts, PendingSeekStoresTheRequestAndSeeksWhenThePageCan) {
  // The request is stored before the function is looked up, so a page that has not defined it yet
  // can still find the seek later; the script then returns false.
  EXPECT_EQ(PlayerScripts::pendingSeek(75, true),
            "(() => {\n    window.tessaryPendingSeek = { seconds: 75.0, autoPlay: true };\n"
            "    if (typeof window.tessarySeekTo === 'function') {\n"
            "        return !!window.tessarySeekTo(75.0, true);\n    }\n    return false;\n})()");
}

TEST(PlayerScripts, PageCallsAreOptionalCalls) {
  // With `?.` the call does nothing on a page that has not defined the function, instead of
  // throwing.
  EXPECT_EQ(PlayerScripts::seekBy(-10), "window.tessarySeekBy?.(-10)");
  EXPECT_EQ(PlayerScripts::startWatchTime(3),
            "window.tessaryWatchTimeGeneration = 3; window.tessaryStartWatchTime?.(3)");
  EXPECT_EQ(PlayerScripts::setLanguage(AppLanguage::japanese), "window.tessarySetLanguage?.('ja')");
  EXPECT_EQ(PlayerScripts::setTheaterMode(false), "window.tessarySetTheaterMode?.(false)");
  EXPECT_EQ(PlayerScripts::setPlayerFullScreen(true), "window.tessarySetPlayerFullScreen?.(true)");
  // Pins only the length, so an edit that changes the size of this script shows up here.
  EXPECT_EQ(PlayerScripts::kVideoPlaying.size(), 302u);
}

}  // namespace

namespace MessageToken = Nimbrel::MessageToken;

TEST(MessageToken, TokensAreLongAndDifferEachTime) {
  const std::string first = MessageToken::make();
  EXPECT_EQ(first.size(), 32u);
  // Lowercase hexadecimal digits only, so 32 characters carry 16 bytes.
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, MessageToken::make());
}

TEST(MessageToken, ScopeHandsTheTokenToTheScriptAsAJsonLiteralOnly) {
  // The quote is escaped to stay inside the literal, and the slash of the closing tag is escaped
  // so that the token cannot end a surrounding script element.
  const std::string scoped = MessageToken::scope("post(tessaryMessageToken);", "ab\"c</script>");
  EXPECT_EQ(scoped, "((tessaryMessageToken) => {\npost(tessaryMessageToken);\n})(\"ab\\\"c<\\/script>\");\n");
}

struct Posted {
  const char* name;
  const char* json;
  std::optional<std::string> body;
};

void PrintTo(const Posted& p, std::ostream* out) { *out << p.name; }

class OpenedMessages : public ::testing::TestWithParam<Posted> {};

TEST_P(OpenedMessages, GiveTheBodyOnlyWithTheViewsToken) {
  EXPECT_EQ(MessageToken::open(GetParam().json, "0123456789abcdef0123456789abcdef"), GetParam().body);
}

// A text body comes back as JSON with its quotes, not as bare text. OtherToken differs in the last
// digit alone and ShorterToken is a prefix of the right one, so a partial comparison would let
// them through. Member order does not matter, but an extra member rejects the message.
INSTANTIATE_TEST_SUITE_P(
    Messages, OpenedMessages,
    ::testing::Values(
        Posted{"TextBody", R"({"token":"0123456789abcdef0123456789abcdef","body":"playing"})", "\"playing\""},
        Posted{"ObjectBody", R"({"body":{"action":"mediaError","code":4},"token":"0123456789abcdef0123456789abcdef"})",
               R"({"action":"mediaError","code":4})"},
        Posted{"OtherToken", R"({"token":"0123456789abcdef0123456789abcdee","body":"playing"})", std::nullopt},
        Posted{"ShorterToken", R"({"token":"0123456789abcdef","body":"playing"})", std::nullopt},
        Posted{"EmptyToken", R"({"token":"","body":"playing"})", std::nullopt},
        Posted{"NoToken", R"({"body":"playing"})", std::nullopt}, Posted{"BareBody", R"("playing")", std::nullopt},
        Posted{"TokenNotText", R"({"token":1,"body":"playing"})", std::nullopt},
        Posted{"ExtraMember", R"({"token":"0123456789abcdef0123456789abcdef","body":"playing","x":1})", std::nullopt},
        Posted{"NotJson", "{token", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(MessageToken, AnEmptyTokenOpensNothingAndOverlongMessagesAreDropped) {
  // The two empty tokens are equal, and still nothing opens: a view without a token accepts no
  // messages.
  EXPECT_EQ(MessageToken::open(R"({"token":"","body":"playing"})", ""), std::nullopt);
  // The token is right and only the size differs: a little over 70,000 characters exceeds the
  // default limit but fits the 80,000 passed below.
  const std::string big = R"({"token":"t","body":")" + std::string(70'000, 'x') + "\"}";
  EXPECT_EQ(MessageToken::open(big, "t"), std::nullopt);
  EXPECT_TRUE(MessageToken::open(big, "t", 80'000));
}
