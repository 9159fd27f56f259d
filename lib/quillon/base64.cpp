/*
 * Converts between bytes and Base64 text. Both encoders share one routine and the URL alphabet and
 * differ only in the padding. The decoder is more lenient: one table, built at compile time from
 * the same alphabet, also accepts "+" and "/", and line breaks are skipped.
 */
#include "lib/quillon/base64.hpp"

#include "lib/quillon/error.hpp"

#include <array>
#include <cstdint>

namespace Quillon {

namespace {

constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Both marks lie above 63, so they cannot be mistaken for a six-bit value.
constexpr std::uint8_t kSkip = 0xfe;
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::size_t i = 0; i < kUrlAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kUrlAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  // The second spelling of 62 and 63, beside "-" and "_" from the alphabet. "=" stays invalid
  // here, since base64_decode strips it from the end beforehand.
  table['+'] = 62;
  table['/'] = 63;
  table['\n'] = kSkip;
  table['\r'] = kSkip;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

std::string encode(std::string_view bytes, bool padding) {
  std::string out;
  // Three bytes, or a last group of fewer, take four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // Without padding this is an upper bound.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kUrlAlphabet[group >> 18 & 63];
    out += kUrlAlphabet[group >> 12 & 63];
    out += kUrlAlphabet[group >> 6 & 63];
    out += kUrlAlphabet[group & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes remain, placed at the top of the group with zeros below. The byte 0x41 gives
  // the sextets 16 and 16, so "QQ", then "==" when padded.
  std::uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  out += kUrlAlphabet[group >> 18 & 63];
  out += kUrlAlphabet[group >> 12 & 63];
  if (rest == 2) out += kUrlAlphabet[group >> 6 & 63];
  if (padding) out.append(3 - rest, '=');
  return out;
}

}  // namespace

std::string base64_url_encode(std::string_view bytes) { return encode(bytes, true); }

std::string base64_url_encode_unpadded(std::string_view bytes) { return encode(bytes, false); }

std::string base64_decode(std::string_view text) {
  std::size_t end = text.size();
  // Padding and line breaks come off in any mixture, and the number of "=" is not checked, so
  // padded and unpadded text decode alike.
  while (end > 0 && (text[end - 1] == '=' || kDecode[static_cast<unsigned char>(text[end - 1])] == kSkip)) {
    --end;
  }
  std::string out;
  out.reserve(end / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;
  for (std::size_t i = 0; i < end; ++i) {
    std::uint8_t sextet = kDecode[static_cast<unsigned char>(text[i])];
    if (sextet == kSkip) continue;
    // The offset counts from the start of the given text, skipped line breaks included.
    if (sextet == kInvalid) throw Base64Error("Invalid Base64 character at offset " + std::to_string(i));
    group = group << 6 | sextet;
    if (++count == 4) {
      out += static_cast<char>(group >> 16 & 0xff);
      out += static_cast<char>(group >> 8 & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      count = 0;
    }
  }
  // A single character left over carries six bits, too few for a byte.
  if (count == 1) throw Base64Error("Invalid Base64 length");
  // Two characters hold 12 bits, of which the low 4 are filler: "QQ" is 16 * 64 + 16 = 1040, and
  // 1040 >> 4 is 65. Three hold 18 bits with 2 to drop.
  if (count == 2) out += static_cast<char>(group >> 4 & 0xff);
  if (count == 3) {
    out += static_cast<char>(group >> 10 & 0xff);
    out += static_cast<char>(group >> 2 & 0xff);
  }
  return out;
}

}  // namespace Quillon
