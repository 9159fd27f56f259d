#pragma once
// Checking that bytes read from the application's own files are text.
#include <string_view>

namespace Nimbrel::Platform {

// True when `text` is valid UTF-8: no over-long forms, surrogates or values above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace Nimbrel::Platform
