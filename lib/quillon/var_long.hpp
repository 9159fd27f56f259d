#pragma once
// Base-128 varints: least significant group of 7 bits first, the high bit of a byte set when
// more bytes follow.
#include <cstdint>
#include <string>

namespace Quillon::VarLong {

// Appends the varint of `value` taken as an unsigned 64-bit integer: 0 is the one byte 0x00,
// a negative number takes 10 bytes.
void to_io(std::string& out, std::int64_t value);

}  // namespace Quillon::VarLong
