#pragma once
// ASCII case folding for the names that compare without case (schemes, hosts, media types).
#include <string>
#include <string_view>

namespace Nimbrel::Platform {

// `text` with "A"-"Z" turned into "a"-"z"; every other byte as it is.
inline std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// An ASCII letter or digit, "_" or "-": the characters of the platform's ids.
inline bool isIDCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
}  // namespace Nimbrel::Platform
