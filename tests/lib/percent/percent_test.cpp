/*
 * Checks percent-encoding against a chosen set of bytes to keep, decoding with and without plus as
 * a blank, and the form variants built on the same idea. Two parameterized suites carry the
 * tables: the encoding cases are also decoded again, and the form cases of the decoding table go
 * through both decoding functions.
 */
#include "lib/percent/percent.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EncodeCase {
  // Just a label for failure output; the encoding is steered by keep.
  const char* keep_name;
  Percent::ByteSet keep;
  std::string text;
  std::string want;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside the
// struct. PrintToString escapes control bytes in the text.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.keep_name << " " << testing::PrintToString(c.text); }

class PercentEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncode, KeepsOnlyTheBytesOfTheSet) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(Percent::encode(c.text, c.keep), c.want);
  // Starting from a non-empty string shows that the function adds to its output instead of
  // replacing it.
  std::string appended = "x=";
  Percent::append_encoded(appended, c.text, c.keep);
  EXPECT_EQ(appended, "x=" + c.want);
  // Decoding without the second argument must leave a literal plus alone, because the userinfo set
  // keeps that character unescaped.
  EXPECT_EQ(Percent::decode(c.want), c.text);
}

const Percent::ByteSet kHandle = Percent::kUnreserved | Percent::ByteSet("@");
const Percent::ByteSet kPath = Percent::kUnreserved | Percent::ByteSet("/");

// The row with a NUL passes its length of 4, since a bare literal would end at the first byte. The
// range row turns the usual choice round: the letter a becomes %61 and the two high bytes stay.
INSTANTIATE_TEST_SUITE_P(
    KeepSets, PercentEncode,
    testing::Values(EncodeCase{"unreserved", Percent::kUnreserved, "AZaz09-._~", "AZaz09-._~"},
                    EncodeCase{"unreserved", Percent::kUnreserved, "a b+c=d&e/f%g", "a%20b%2Bc%3Dd%26e%2Ff%25g"},
                    EncodeCase{"unreserved", Percent::kUnreserved, std::string("\0\x7f\x80\xff", 4), "%00%7F%80%FF"},
                    EncodeCase{"unreserved", Percent::kUnreserved, "@[`{/:", "%40%5B%60%7B%2F%3A"},
                    EncodeCase{"userinfo", Percent::kUserinfo, "us:er@x/y p", "us%3Aer%40x%2Fy%20p"},
                    EncodeCase{"userinfo", Percent::kUserinfo, "a-b._~!$&'()*+,;=", "a-b._~!$&'()*+,;="},
                    EncodeCase{"handle", kHandle, "@Some.Handle", "@Some.Handle"},
                    EncodeCase{"handle", kHandle, "a/b?c d\r\n", "a%2Fb%3Fc%20d%0D%0A"},
                    EncodeCase{"path", kPath, "tag/sub", "tag/sub"},
                    EncodeCase{"path", kPath, "caf\xc3\xa9 #1", "caf%C3%A9%20%231"},
                    EncodeCase{"nothing", Percent::ByteSet(), "az", "%61%7A"},
                    EncodeCase{"range", Percent::ByteSet::range('\x80', '\xff'), "a\xc3\xa9", "%61\xc3\xa9"}));

struct DecodeCase {
  std::string text;
  bool plus_is_blank;
  std::string want;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.text) << (c.plus_is_blank ? " form" : "");
}

class PercentDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, TurnsEscapesIntoBytes) {
  EXPECT_EQ(Percent::decode(GetParam().text, GetParam().plus_is_blank), GetParam().want);
  if (GetParam().plus_is_blank) {
    EXPECT_EQ(Percent::form_decode(GetParam().text), GetParam().want);
  }
}

// Each escape is decoded once, and its result is not looked at again: 100%25% gives 100%%, and
// %2B+ gives a plus and then a blank. An incomplete or non-hexadecimal escape stays as written,
// and reading goes on right after its percent sign, so %%41 becomes %A.
INSTANTIATE_TEST_SUITE_P(Texts, PercentDecode,
                         testing::Values(DecodeCase{"a+b%20c", false, "a+b c"}, DecodeCase{"a+b%20c", true, "a b c"},
                                         DecodeCase{"%41", false, "A"}, DecodeCase{"%e2%82%AC", false, "\xe2\x82\xac"},
                                         DecodeCase{"%00", false, std::string(1, '\0')},
                                         DecodeCase{"a+b%3d%3D%2f", true, "a b==/"},
                                         DecodeCase{"100%25%", true, "100%%"}, DecodeCase{"%zz%4", true, "%zz%4"},
                                         DecodeCase{"%4", false, "%4"}, DecodeCase{"%%41", false, "%A"},
                                         DecodeCase{"%2B+", true, "+ "}));

// A literal plus has to become %2B here, or form_decode would turn it into a blank and the last
// round trip would fail.
TEST(PercentForm, EncodesABlankAsPlusAndEverythingButUnreservedAsEscapes) {
  EXPECT_EQ(Percent::form_encode("a-b.c_d~e f=g/+"), "a-b.c_d~e+f%3Dg%2F%2B");
  EXPECT_EQ(Percent::form_encode("\xc3\xa9"), "%C3%A9");
  std::string out = "q=";
  Percent::append_form_encoded(out, "a b&c");
  EXPECT_EQ(out, "q=a+b%26c");
  EXPECT_EQ(Percent::form_decode(Percent::form_encode("x y+z%")), "x y+z%");
}

}  // namespace
