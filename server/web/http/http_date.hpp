#pragma once
#include <string_view>

namespace Pavona::Http {

// The current time in the HTTP date format ("Sun, 06 Nov 1994 08:49:37 GMT"). The text is
// made at most once a second and stays valid until the next call.
std::string_view http_date_now();

}  // namespace Pavona::Http
