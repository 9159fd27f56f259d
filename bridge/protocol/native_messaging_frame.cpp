/*
 * Converts lengths byte by byte with shifts, so the result does not depend on the machine's own
 * byte order.
 */
#include "bridge/protocol/native_messaging_frame.hpp"

namespace Orvel::Bridge::NativeMessagingFrame {

std::uint32_t bodyLength(std::span<const unsigned char, headerBytes> header) {
  // Each byte is widened before its shift, as a plain int could overflow at << 24. The bytes 2C 01
  // 00 00 give 44 + 256 = 300.
  return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
         static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

std::string header(std::uint32_t length) {
  std::string out(headerBytes, '\0');
  for (std::size_t i = 0; i < headerBytes; ++i) {
    out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return out;
}

}  // namespace Orvel::Bridge::NativeMessagingFrame
