#pragma once
// application/x-www-form-urlencoded text, the form tokens travel in inside URLs.
#include <string>
#include <string_view>

namespace Quillon {

// Keeps ASCII letters, digits and "-", ".", "_", "~"; writes a blank as "+" and every other
// byte as "%" and two upper-case hexadecimal digits (so "=" becomes "%3D").
std::string form_encode(std::string_view text);

// Turns "+" into a blank and "%" with two hexadecimal digits into that byte; a "%" without
// two hexadecimal digits after it stays as it is.
std::string form_decode(std::string_view text);

}  // namespace Quillon
