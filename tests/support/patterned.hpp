#pragma once
// Bodies for transfer tests: the text shows a lost, repeated or reordered stretch at any
// offset, so a comparison with what arrived catches each.
#include <cstddef>
#include <string>

namespace TestSupport {

inline std::string patterned(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i + i / 26 + i / 4093) % 26);
  return body;
}

}  // namespace TestSupport
