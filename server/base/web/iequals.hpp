#pragma once
#include <string_view>

namespace Pavona::Web {

// Whether `a` and `b` are equal when ASCII letters are compared without regard to case: the
// comparison of header names, schemes, tokens and codings.
bool iequals(std::string_view a, std::string_view b);

}  // namespace Pavona::Web
