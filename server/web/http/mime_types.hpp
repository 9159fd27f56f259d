#pragma once
#include <string_view>

namespace Pavona::Http {

// The media type for a file name, from its extension (looked up as written, then in lower
// case); "application/octet-stream" for a name without a known extension.
std::string_view mime_type(std::string_view file_name);

}  // namespace Pavona::Http
