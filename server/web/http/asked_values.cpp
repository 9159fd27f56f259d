/*
 * Tests values byte by byte against the shape a route expects. fits() picks one check for each
 * shape; the checks keep no state, report by their result alone and share the ASCII tests, which
 * ignore the locale. refuse_unless_utf8() turns a failed test into an exception instead.
 */
#include "server/web/http/asked_values.hpp"

#include "lib/json/utf8.hpp"
#include "server/web/http/refusal.hpp"

namespace Pavona::Http {

namespace {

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
  // The UTF-8 test must come before the loop: it guarantees that a 0xC2 byte has a successor, so
  // reading name[i + 1] stays in range. U+0085 (C2 85) is refused, while "é" (C3 A9) passes.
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
  // At most two "=" are stripped. The length is a non-zero multiple of 4, so end - 1 cannot
  // underflow. "abc=" leaves "abc" and passes; "a===" leaves "a=" and fails below.
  for (int padding = 0; padding < 2 && cursor[end - 1] == '='; ++padding) --end;
  for (const char c : cursor.substr(0, end))
    if (!is_id_character(c)) return false;
  return true;
}

}  // namespace

bool is_utf8(std::string_view text) { return Json::is_valid_utf8(text); }

bool fits(AskedShape shape, std::string_view value) {
  switch (shape) {
    case AskedShape::Id: return is_id(value);
    case AskedShape::Name: return is_name(value);
    case AskedShape::Continuation: return is_continuation(value);
    case AskedShape::Cursor: return is_cursor(value);
    // The size is tested first because it guards both index reads.
    case AskedShape::Region: return value.size() == 2 && is_ascii_letter(value[0]) && is_ascii_letter(value[1]);
    case AskedShape::Text: return is_utf8(value);
  }
  // Reached only by a value that is no enumerator; it fits nothing.
  return false;
}

void refuse_unless_utf8(std::string_view text, std::string_view message) {
  if (!is_utf8(text)) throw Refusal(400, message);
}

}  // namespace Pavona::Http
