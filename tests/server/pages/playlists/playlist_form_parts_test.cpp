// What the playlist forms make of the texts they are sent: a saved playlist's title, an edited
// title and description, and the entry keys of the playlist actions.
#include "server/pages/playlists/playlist_forms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace Pavona::Routes::Playlists;

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SavedTitle, KeepsTheFirst151CharactersWhateverTheirBytes) {
  EXPECT_EQ(saved_title(repeated("a", 200)), repeated("a", 151));
  EXPECT_EQ(saved_title(repeated("a", 151)), repeated("a", 151));
  EXPECT_EQ(saved_title(""), "");
  // Two, three and four bytes a character: still 151 characters, never a broken one.
  EXPECT_EQ(saved_title(repeated("\xC3\xA9", 160)), repeated("\xC3\xA9", 151));
  EXPECT_EQ(saved_title(repeated("\xE6\xBC\xA2", 152)), repeated("\xE6\xBC\xA2", 151));
  EXPECT_EQ(saved_title("x" + repeated("\xF0\x9F\x8E\xB5", 150) + "tail"), "x" + repeated("\xF0\x9F\x8E\xB5", 150));
}

// An edited title is kept whole, however long: the form's 150 is only the input's maxlength.
TEST(EditedFields, LoseOnlyAngleBracketsAndCarriageReturnsAndATitleIsKeptWhole) {
  EXPECT_EQ(edited_title("<b>Bold</b> & \"fine\""), "bBold/b & \"fine\"");
  EXPECT_EQ(edited_title(repeated("t", 300)), repeated("t", 300));
  EXPECT_EQ(edited_title(repeated("<", 300) + repeated("t", 200)), repeated("t", 200));
  EXPECT_EQ(edited_title("t" + repeated("\xC3\xA9", 80)), "t" + repeated("\xC3\xA9", 80));
  EXPECT_EQ(edited_title("  "), "  ");
  EXPECT_EQ(edited_description("one\r\ntwo\r\n\r\nthree\rfour"), "one\ntwo\n\nthreefour");
  EXPECT_EQ(edited_description("<keep> & this"), "<keep> & this");
}

struct KeyCase {
  std::string text;
  std::optional<std::int64_t> want;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class EntryKey : public testing::TestWithParam<KeyCase> {};

TEST_P(EntryKey, IsADecimal64BitNumberOrNothing) { EXPECT_EQ(entry_key_of(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Texts, EntryKey,
                         testing::Values(KeyCase{"12", 12}, KeyCase{" 12", 12}, KeyCase{"12 ", 12}, KeyCase{"-5", -5},
                                         KeyCase{"+7", 7}, KeyCase{"9223372036854775807", INT64_MAX},
                                         KeyCase{"9223372036854775808", std::nullopt}, KeyCase{"", std::nullopt},
                                         KeyCase{"abc", std::nullopt}, KeyCase{"12abc", std::nullopt},
                                         KeyCase{"1 2", std::nullopt}, KeyCase{"0x1F", std::nullopt}));

}  // namespace
