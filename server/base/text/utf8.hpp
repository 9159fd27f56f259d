#pragma once
// UTF-8 encoding of one code point.
#include <string>

namespace Pavona {

// Appends `c` encoded as UTF-8 (one to four bytes). `c` must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace Pavona
