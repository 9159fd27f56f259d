/*
 * Appends a varint seven bits at a time, lowest first: 300 becomes 0xAC 0x02.
 */
#include "lib/quillon/var_long.hpp"

namespace Quillon::VarLong {

void to_io(std::string& out, std::int64_t value) {
  // Shifting an unsigned value brings in zeros, so the loop also ends for negative input.
  auto rest = static_cast<std::uint64_t>(value);
  while (rest >= 0x80) {
    out.push_back(static_cast<char>((rest & 0x7f) | 0x80));
    rest >>= 7;
  }
  out.push_back(static_cast<char>(rest));
}

}  // namespace Quillon::VarLong
