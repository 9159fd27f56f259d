#pragma once
// The native-messaging wire frame, the same in both directions: a 4-byte unsigned length in
// little-endian byte order, then exactly that many bytes of UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Orvel::Bridge::NativeMessagingFrame {

inline constexpr std::size_t headerBytes = 4;

// The body length that a frame's 4 header bytes announce.
std::uint32_t bodyLength(std::span<const unsigned char, headerBytes> header);

// The header bytes for a body of `length` bytes.
std::string header(std::uint32_t length);

}  // namespace Orvel::Bridge::NativeMessagingFrame
