#include "server/web/http/asked_values.hpp"

#include "server/web/http/refusal.hpp"

#include <cstdint>

namespace Pavona::Http {

namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 when it is none.
std::size_t sequence_length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }
bool is_id_character(char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }

bool is_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxAskedId) return false;
  for (const char c : id)
    if (!is_id_character(c)) return false;
  return true;
}

// The C1 controls, U+0080 to U+009F, are the only ones outside ASCII: their UTF-8 form is
// 0xC2 followed by 0x80 to 0x9F.
bool is_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxAskedId || !is_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (!is_ascii_alnum(c) && c != '_' && c != '.' && c != '-') return false;
    } else if (byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

bool is_continuation(std::string_view token) {
  if (token.size() > kMaxContinuation) return false;
  for (const char c : token)
    if (!is_id_character(c) && c != '+' && c != '/' && c != '=' && c != '%') return false;
  return true;
}

bool is_cursor(std::string_view cursor) {
  if (cursor.empty() || cursor.size() > kMaxContinuation || cursor.size() % 4 != 0) return false;
  std::size_t end = cursor.size();
  for (int padding = 0; padding < 2 && cursor[end - 1] == '='; ++padding) --end;
  for (const char c : cursor.substr(0, end))
    if (!is_id_character(c)) return false;
  return true;
}

}  // namespace

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

bool fits(AskedShape shape, std::string_view value) {
  switch (shape) {
    case AskedShape::Id: return is_id(value);
    case AskedShape::Name: return is_name(value);
    case AskedShape::Continuation: return is_continuation(value);
    case AskedShape::Cursor: return is_cursor(value);
    case AskedShape::Region: return value.size() == 2 && is_ascii_letter(value[0]) && is_ascii_letter(value[1]);
    case AskedShape::Text: return is_utf8(value);
  }
  return false;
}

void refuse_unless_utf8(std::string_view text, std::string_view message) {
  if (!is_utf8(text)) throw Refusal(400, message);
}

}  // namespace Pavona::Http
