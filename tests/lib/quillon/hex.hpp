#pragma once
// Bytes written as hexadecimal pairs separated by blanks ("0a 02 61 62"), for readable
// expectations.
#include <cstdio>
#include <string>
#include <string_view>

namespace QuillonTest {

inline std::string bytes_of(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (hex[i] == ' ') continue;
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    ++i;
  }
  return out;
}

inline std::string hex_of(std::string_view bytes) {
  std::string out;
  char pair[4];
  for (unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, out.empty() ? "%02x" : " %02x", byte);
    out += pair;
  }
  return out;
}

}  // namespace QuillonTest
