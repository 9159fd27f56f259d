#pragma once
#include <string>
#include <string_view>

namespace TestSupport {

// `data` compressed in the gzip format. Throws std::runtime_error when zlib fails.
std::string gzip(std::string_view data);

// Whether an Accept-Encoding value accepts gzip: "gzip" (or "*") listed without "q=0".
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace TestSupport
