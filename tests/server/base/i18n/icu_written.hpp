#pragma once
// What ICU itself writes for a number, asked through its skeleton syntax: the expectations of
// the tests of the locale's own number forms.
#include <gtest/gtest.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace I18nTest {

// `number` as the formatter of `skeleton` ("compact-short", "group-auto") writes it in
// `locale`; a skeleton ICU refuses fails the test.
template <class Number>
std::string icu_written(const char16_t* skeleton, const char* locale, Number number) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::LocalizedNumberFormatter formatter =
      icu::number::NumberFormatter::forSkeleton(skeleton, status).locale(icu::Locale(locale));
  icu::UnicodeString text;
  if constexpr (std::is_integral_v<Number>) {
    text = formatter.formatInt(static_cast<std::int64_t>(number), status).toString(status);
  } else {
    text = formatter.formatDouble(number, status).toString(status);
  }
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace I18nTest
