#pragma once
// The number formats and errors of the translation lookup, shared by its two faces: the
// lookup by any text (i18n.hpp) and the lookup by a key written in the code (text_key.hpp).
#include <stdexcept>

namespace I18n {

// How translate_count writes the number in place of "{{count}}".
enum class NumberFormatting : int {
  Plain = 0,         // decimal digits, "-" in front of a negative count
  Grouped = 1,       // "," between groups of three digits whatever the locale: 1,234,567
  Abbreviated = 2,   // short count in the English form whatever the locale: 1.2K
  CountSpan = 3,     // decimal digits inside <span id="count"></span>
  LocalShort = 4,    // short count in the text's own locale (local_count.hpp): 1,2 Mio.
  LocalGrouped = 5,  // full count with the grouping of the text's own locale: 1.234.567
};

// A translation value the lookup cannot use: not a text or an object of pattern to text
// ("Invalid translation \"...\""), or a pattern that does not compile.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text was expected where the translation file holds another kind of value.
class TypeError : public Error {
 public:
  using Error::Error;
};

}  // namespace I18n
