// What the playlist page makes of its request values and of a platform playlist's subtitle.
#include "server/pages/playlists/playlist_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using Pavona::Routes::Playlists::page_of;
using Pavona::Routes::Playlists::playlist_id_of;
using Pavona::Routes::Playlists::subtitle_head;

// Runs three functions of the playlist page over tables of cases, one input and one expected value
// each, with no server involved. One filters a playlist id, one turns the page value into a number
// and one shortens a subtitle. The id and subtitle tables share this struct, since both go from
// text to text. None of the cases expects an error: unusable input comes out as an empty id, page
// 1 or the text unchanged.
struct TextCase {
  std::string input;
  std::string want;
};

class PlaylistId : public testing::TestWithParam<TextCase> {};

TEST_P(PlaylistId, KeepsOnlyLettersDigitsUnderscoreAndHyphen) {
  EXPECT_EQ(playlist_id_of(GetParam().input), GetParam().want);
}

// Characters outside the kept set are dropped and the rest closes up, so the line break, colon and
// slash of the "Location" case vanish and "PLLocation" is left. An é is two bytes in UTF-8 and
// loses both. An id may end up empty.
INSTANTIATE_TEST_SUITE_P(Lists, PlaylistId,
                         testing::Values(TextCase{"PLabc_DEF-123", "PLabc_DEF-123"},
                                         TextCase{"PL<script>x</script>", "PLscriptxscript"},
                                         TextCase{"RD x.y", "RDxy"}, TextCase{"PL\r\nLocation: /", "PLLocation"},
                                         TextCase{"<>. %&", ""}, TextCase{"", ""},
                                         TextCase{"PL\xC3\xA9t\xC3\xA9", "PLt"}, TextCase{"PV/../PL", "PVPL"}));

struct PageCase {
  std::string input;
  std::int32_t want;
};

class Page : public testing::TestWithParam<PageCase> {};

TEST_P(Page, ReadsADecimalNumberOrCountsAsOne) { EXPECT_EQ(page_of(GetParam().input), GetParam().want); }

// Zero and negative numbers come through as they are, so the caller gets them. 2147483647 is the
// last value of 32 bits; one more gives 1.
INSTANTIATE_TEST_SUITE_P(Values, Page,
                         testing::Values(PageCase{"3", 3}, PageCase{" 3 ", 3}, PageCase{"+7", 7}, PageCase{"-2", -2},
                                         PageCase{"0", 0}, PageCase{"abc", 1}, PageCase{"", 1}, PageCase{"3a", 1},
                                         PageCase{"2147483647", 2147483647}, PageCase{"2147483648", 1},
                                         PageCase{"-2147483648", INT32_MIN}, PageCase{"-2147483649", 1},
                                         PageCase{"1e3", 1}, PageCase{"0x10", 1},
                                         PageCase{"99999999999999999999999", 1}));

class Subtitle : public testing::TestWithParam<TextCase> {};

TEST_P(Subtitle, IsCutAtItsLastSeparator) { EXPECT_EQ(subtitle_head(GetParam().input), GetParam().want); }

// The bytes E2 80 A2 are the bullet. The space before it stays, hence "Album ", and a bullet with
// no spaces around it does not cut. Those literals are split because the digits of 2020 would
// otherwise extend the hex escape.
INSTANTIATE_TEST_SUITE_P(Texts, Subtitle,
                         testing::Values(TextCase{"Album \xE2\x80\xA2 2020", "Album "},
                                         TextCase{"Artist \xE2\x80\xA2 Album \xE2\x80\xA2 2020",
                                                  "Artist \xE2\x80\xA2 Album "},
                                         TextCase{"No separator", "No separator"},
                                         TextCase{"Tight\xE2\x80\xA2"
                                                  "2020",
                                                  "Tight\xE2\x80\xA2"
                                                  "2020"},
                                         TextCase{"", ""}, TextCase{" \xE2\x80\xA2 ", " "}));

}  // namespace
