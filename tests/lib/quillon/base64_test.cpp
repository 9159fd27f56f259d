/*
 * Checks the Base64 functions: encoding uses the URL-safe alphabet with or without padding, and
 * decoding is more tolerant but throws Base64Error on anything else.
 */
#include "lib/quillon/base64.hpp"

#include "lib/quillon/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuillonBase64, EncodesUrlSafeWithAndWithoutPadding) {
  struct Case {
    std::string bytes;
    const char* padded;
    const char* unpadded;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {std::string("\x08\x05", 2), "CAU=", "CAU"},
      {"\xfb\xff\xbf", "-_-_", "-_-_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quillon::base64_url_encode(c.bytes), c.padded);
    EXPECT_EQ(Quillon::base64_url_encode_unpadded(c.bytes), c.unpadded);
  }
}

// Line breaks are skipped. Two letters hold twelve bits, so ab gives the byte 69 and its four
// spare bits are dropped.
TEST(QuillonBase64, DecodesEitherAlphabetWithOptionalPadding) {
  struct Case {
    const char* text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zg", "f"},
      {"Zm8=", "fo"},
      {"-_-_", "\xfb\xff\xbf"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zm9v\r\nYmFy\n", "foobar"},
      {"ab", "\x69"},
      {"=", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quillon::base64_decode(c.text), c.want) << c.text;
}

// A single letter left over, as in Zm9vY, carries six bits, too few for a byte. Percent escapes
// must be undone before decoding.
TEST(QuillonBase64, RefusesWhatIsNoBase64) {
  for (const char* text : {"Zm 9v", "Zg=a", "Z=g=", "Zm9vY", "a", "Zm9v%3D", "\xc3\xa9"}) {
    EXPECT_THROW(Quillon::base64_decode(text), Quillon::Base64Error) << text;
  }
}

}  // namespace
