/*
 * Checks the string functions behind the image routes: which storyboard authorities are accepted,
 * how upstream targets are built from decoded parameters, and how raw request targets are passed
 * on or refused. Each of the three parts pairs a case struct with a parameterized fixture, one
 * TEST_P and a table, so a new input needs only a new table row. The functions are called
 * directly, with no server or network involved.
 */
#include "server/web/media/image_paths.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace Pavona::Routes::Images;

// The authority is a std::string so that a case can hold a NUL byte. Built from the bare literal,
// "i\0" would shrink to "i", which is an accepted value.
struct AuthorityCase {
  std::string authority;
  bool want;
};

class StoryboardAuthority : public ::testing::TestWithParam<AuthorityCase> {};

TEST_P(StoryboardAuthority, OnlyTheFormsOfTheServersOwnUrlsPass) {
  // These cases carry no names, so the authority is streamed into the message to tell which one
  // failed.
  EXPECT_EQ(is_storyboard_authority(GetParam().authority), GetParam().want) << GetParam().authority;
}

// The accepted cases are a bare lowercase i and i with a single digit, tried at both ends with i0
// and i9. The refused ones show that the whole string has to match: i10 has one digit too many,
// and a slash, NUL or carriage return after a valid i is enough to fail.
INSTANTIATE_TEST_SUITE_P(Cases, StoryboardAuthority,
                         ::testing::Values(AuthorityCase{"i", true}, AuthorityCase{"i0", true},
                                           AuthorityCase{"i9", true}, AuthorityCase{"", false},
                                           AuthorityCase{"I", false}, AuthorityCase{"i10", false},
                                           AuthorityCase{"ia", false}, AuthorityCase{"x", false},
                                           AuthorityCase{"i-", false}, AuthorityCase{"i/", false},
                                           AuthorityCase{"i#", false}, AuthorityCase{"evil.com/x", false},
                                           AuthorityCase{"i.evil", false}, AuthorityCase{std::string("i\0", 2), false},
                                           AuthorityCase{"i\r", false}));

// One id and middle feed both functions under test, while index and query matter to the storyboard
// target alone.
struct TargetCase {
  const char* name;
  std::string id;
  std::string middle;  // the storyboard name, or the thumbnail name
  std::string index;
  std::string query;
  std::string want_storyboard;
  std::string want_thumbnail;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class UpstreamTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(UpstreamTarget, StoryboardAndThumbnailPaths) {
  const TargetCase& c = GetParam();
  // The query is parsed here and written out again by storyboard_target, so its spelling may
  // change while order and repeats stay: a%20b comes back as a+b, and a bare flag as flag=.
  const auto query = Pavona::Web::QueryParams::parse(c.query);
  EXPECT_EQ(storyboard_target(c.id, c.middle, c.index, query), c.want_storyboard);
  // The thumbnail target takes no query and ends after the name, unlike the storyboard target,
  // which keeps its question mark even when the query is empty.
  EXPECT_EQ(thumbnail_target(c.id, c.middle), c.want_thumbnail);
}

// Path parameters arrive decoded; whatever a client smuggled into them through escapes comes
// out escaped again, never as a separator or a line break.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpstreamTarget,
    ::testing::Values(
        TargetCase{"PlainNamesWithoutQueryKeepTheQuestionMark", "abcdefghijk", "storyboard3_L1", "M0.jpg", "",
                   "/sb/abcdefghijk/storyboard3_L1/M0.jpg?", "/vi/abcdefghijk/storyboard3_L1"},
        TargetCase{"QueryIsWrittenBackFormEncoded", "abcdefghijk", "storyboard3_L1", "M0.jpg", "sqp=a%20b&sigh=c$d",
                   "/sb/abcdefghijk/storyboard3_L1/M0.jpg?sqp=a+b&sigh=c%24d", "/vi/abcdefghijk/storyboard3_L1"},
        TargetCase{"QueryOrderRepeatsAndBareNamesKept", "a", "b", "c", "z=1&a=2&z=3&flag&=v&%2B=+",
                   "/sb/a/b/c?z=1&a=2&z=3&flag=&=v&%2B=+", "/vi/a/b"},
        TargetCase{"QueryLineBreaksAreEscaped", "a", "b", "c", "x=1%0D%0AHost:%20evil",
                   "/sb/a/b/c?x=1%0D%0AHost%3A+evil", "/vi/a/b"},
        TargetCase{"SlashQueryAndFragmentInParameters", "a/b", "c?d", "e#f", "", "/sb/a%2Fb/c%3Fd/e%23f?",
                   "/vi/a%2Fb/c%3Fd"},
        TargetCase{"LineBreakAndBlankInParameters", "a\r\nHost: x", "b c", "d", "", "/sb/a%0D%0AHost:%20x/b%20c/d?",
                   "/vi/a%0D%0AHost:%20x/b%20c"},
        TargetCase{"PercentAndNonAsciiAreEscaped", "100%", "\xc3\xa9", "\x7f", "", "/sb/100%25/%C3%A9/%7F?",
                   "/vi/100%25/%C3%A9"},
        TargetCase{"DotSegmentsCannotClimb", "..", ".", "...", "", "/sb/%2E%2E/%2E/%2E%2E%2E?", "/vi/%2E%2E/%2E"},
        TargetCase{"SegmentCharactersStay", "a-b_c.d~e", "x=s88-c-k!$&'()*+,;:@", "M$M.jpg", "",
                   "/sb/a-b_c.d~e/x=s88-c-k!$&'()*+,;:@/M$M.jpg?", "/vi/a-b_c.d~e/x=s88-c-k!$&'()*+,;:@"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty optional means the function refuses the input. The two expectations are separate
// because /ggphtx/a is no avatar path but can still be relayed.
struct RawCase {
  const char* name;
  std::string input;
  std::optional<std::string> want_ggpht;
  std::optional<std::string> want_relayed;
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

class RawTarget : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawTarget, GgphtAndRelayedTargets) {
  const RawCase& c = GetParam();
  // Both functions take the target still encoded, so %2F must come out as %2F. The avatar form
  // loses only its /ggpht prefix: /ggpht/ytc/x becomes /ytc/x, and /ggpht/ becomes a lone slash.
  EXPECT_EQ(ggpht_target(c.input), c.want_ggpht);
  EXPECT_EQ(relayed_target(c.input), c.want_relayed);
}

// The Nul case passes the length 10 explicitly: eight characters up to the first a, the NUL and
// the b. Without it the string would end before the NUL and be a valid path.
INSTANTIATE_TEST_SUITE_P(Cases, RawTarget,
                         ::testing::Values(RawCase{"AvatarPathStaysEncoded", "/ggpht/ytc/AbC=s88-c-k%2Fx",
                                                   "/ytc/AbC=s88-c-k%2Fx", "/ggpht/ytc/AbC=s88-c-k%2Fx"},
                                           RawCase{"GgphtRootAsksForTheRoot", "/ggpht/", "/", "/ggpht/"},
                                           RawCase{"OtherPrefixIsNoAvatarPath", "/ggphtx/a", std::nullopt, "/ggphtx/a"},
                                           RawCase{"TargetWithQueryRelayedWhole", "/s_p/abc/x.jpg?a=1&b=%20",
                                                   std::nullopt, "/s_p/abc/x.jpg?a=1&b=%20"},
                                           RawCase{"LineBreak", "/ggpht/a\r\nX: y", std::nullopt, std::nullopt},
                                           RawCase{"Blank", "/ggpht/a b", std::nullopt, std::nullopt},
                                           RawCase{"Nul", std::string("/ggpht/a\0b", 10), std::nullopt, std::nullopt},
                                           RawCase{"Delete", "/ggpht/a\x7f", std::nullopt, std::nullopt},
                                           RawCase{"NonAscii", "/ggpht/\xc3\xa9", std::nullopt, std::nullopt},
                                           RawCase{"NotOriginForm", "http://evil/x", std::nullopt, std::nullopt},
                                           RawCase{"Empty", "", std::nullopt, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
