/*
 * Translates between 16 bytes and their text. Parsing takes either letter case and writing gives
 * upper case, so two spellings of one identity end up as the same string.
 */
#include "bridge/protocol/uuid.hpp"

namespace Orvel::Bridge {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  UUID out;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexValue(text[i]);
    if (value < 0) return std::nullopt;
    // nibble counts digits without the hyphens: an even one sets the high half, an odd one adds
    // the low half. "0F" gives 0x00, then 0x0F. The 32 digit positions fill exactly 16 bytes.
    std::uint8_t& byte = out.bytes_[nibble / 2];
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
    ++nibble;
  }
  return out;
}

std::string UUID::uuidString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Byte 4 follows eight digits, which puts the first hyphen at text position 8, where parse
    // expects it.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

}  // namespace Orvel::Bridge
