/*
 * Checks how a test setting given as text becomes a bounded number of seconds. The table drives
 * seconds(), which is handed the variable's name and text directly, and the last test also goes
 * through seconds_of(), which reads the environment. There are three outcomes: a value, nothing
 * for an unset or empty setting, and an exception for other text.
 */
#include "lib/test_settings/test_settings.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using std::chrono::seconds;

struct SecondsCase {
  const char* text;
  int most;
  std::optional<seconds> want;  // nothing: refused
};

// The null branch is needed because building a std::string from a null pointer is undefined.
void PrintTo(const SecondsCase& c, std::ostream* os) {
  *os << (c.text ? testing::PrintToString(std::string(c.text)) : "null") << " up to " << c.most;
}

class TestSettingSeconds : public testing::TestWithParam<SecondsCase> {};

// Whole seconds from 1 to the bound; any other text is refused with the variable's name, so
// that a mistyped setting stops the test run instead of leaving the program's own wait.
TEST_P(TestSettingSeconds, TakesWholeSecondsWithinTheBoundOnly) {
  const SecondsCase& c = GetParam();
  if (c.want) {
    EXPECT_EQ(TestSettings::seconds("NIMBREL_TEST_X", c.text, c.most), c.want);
    return;
  }
  try {
    TestSettings::seconds("NIMBREL_TEST_X", c.text, c.most);
    ADD_FAILURE() << "taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "NIMBREL_TEST_X must be whole seconds from 1 to " + std::to_string(c.most) + ", not \"" + c.text + "\"");
  }
}

// The bound itself is accepted, and leading zeros are still decimal: "007" is 7. 4294967297 is
// 2^32 + 1, which would pass as 1 if cut to 32 bits; the twenty nines do not fit in 64 bits
// either.
INSTANTIATE_TEST_SUITE_P(Table, TestSettingSeconds,
                         testing::Values(SecondsCase{"1", 60, seconds(1)}, SecondsCase{"007", 10, seconds(7)},
                                         SecondsCase{"10", 10, seconds(10)}, SecondsCase{"30", 30, seconds(30)},
                                         SecondsCase{"11", 10, std::nullopt}, SecondsCase{"0", 60, std::nullopt},
                                         SecondsCase{"-1", 60, std::nullopt}, SecondsCase{"+1", 60, std::nullopt},
                                         SecondsCase{"2s", 60, std::nullopt}, SecondsCase{" 2", 60, std::nullopt},
                                         SecondsCase{"2 ", 60, std::nullopt}, SecondsCase{"1.5", 60, std::nullopt},
                                         SecondsCase{"99999999999999999999", 60, std::nullopt},
                                         SecondsCase{"4294967297", 60, std::nullopt},
                                         SecondsCase{"x", 60, std::nullopt}));

TEST(TestSettingSeconds, UnsetOrEmptyIsNothing) {
  EXPECT_EQ(TestSettings::seconds("NIMBREL_TEST_X", nullptr, 60), std::nullopt);
  EXPECT_EQ(TestSettings::seconds("NIMBREL_TEST_X", "", 60), std::nullopt);
  ::unsetenv("NIMBREL_TEST_SETTINGS_PROBE");
  // The variable is cleared beforehand, so a value inherited from the calling shell cannot change
  // the result, and again at the end to leave nothing for later tests in this process.
  EXPECT_EQ(TestSettings::seconds_of("NIMBREL_TEST_SETTINGS_PROBE", 60), std::nullopt);
  ::setenv("NIMBREL_TEST_SETTINGS_PROBE", "3", 1);
  EXPECT_EQ(TestSettings::seconds_of("NIMBREL_TEST_SETTINGS_PROBE", 60), seconds(3));
  ::unsetenv("NIMBREL_TEST_SETTINGS_PROBE");
}

}  // namespace
