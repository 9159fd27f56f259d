#pragma once
// Failures of the display-text readers. The item parsers turn any of them into a
// ProblematicTimelineItem; other callers let them reach their own error handling.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Pavona {

class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that should be a decimal number and is not, or does not fit its type:
// Invalid Int32: "12 videos"
class InvalidNumber : public TextError {
 public:
  InvalidNumber(std::string_view type, std::string_view text);
};

// Arithmetic on a read value that leaves its integer type.
class ArithmeticOverflow : public TextError {
 public:
  ArithmeticOverflow();
};

// A date text that none of the known forms accepts: Could not parse 5m ago
class UnparsableDate : public TextError {
 public:
  explicit UnparsableDate(std::string_view text);
};

// A value the platform always sends turned out to be missing.
class NilAssertion : public TextError {
 public:
  explicit NilAssertion(std::string_view what);
};

}  // namespace Pavona
