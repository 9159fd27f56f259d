/*
 * Brings sign-in texts into the form accounts are stored and compared under. An id goes from UTF-8
 * to UTF-16, is lower-cased by ICU, goes back to UTF-8 and is then cut to size. A failed first
 * conversion is also what marks a text as unusable.
 */
#include "server/content/users/user_id.hpp"

#include <unicode/ustring.h>

#include <climits>

namespace Pavona::Users {

namespace {

// `text` as UTF-16, or nothing when it is not well-formed UTF-8.
std::optional<std::u16string> utf16(std::string_view text) {
  // Keeps the casts to ICU's int32_t lengths below from overflowing.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  // A UTF-16 text never has more units than its UTF-8 form has bytes.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
                &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// ICU's functions that write into a buffer tell the size they need when it is too small.
template <class Fill>
std::u16string grown(std::size_t guess, Fill fill) {
  std::u16string out(guess, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fill(out.data(), static_cast<int32_t>(out.size()), status);
  // Lower-casing can lengthen a text: "İ" is one unit and becomes two, "i" and a combining dot. A
  // guess of 1 then overflows, `length` says 2, and the second call fits. The status must be
  // reset, since ICU functions return at once on a failed one.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = fill(out.data(), static_cast<int32_t>(out.size()), status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string utf8(const std::u16string& text) {
  // Three bytes per unit are enough: a single unit takes at most three, and a surrogate pair takes
  // four for its two units.
  std::string out(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()),
              &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_usable_account_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && utf16(text).has_value();
}

std::optional<std::string> normalized_user_id(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<std::u16string> wide = utf16(text);
  if (!wide) return std::nullopt;
  const std::u16string lower = grown(wide->size(), [&](char16_t* out, int32_t capacity, UErrorCode& status) {
    return u_strToLower(out, capacity, wide->data(), static_cast<int32_t>(wide->size()), "", &status);
  });
  std::string id = utf8(lower);
  if (id.size() > kMaxUserIdSize) {
    // id[end] is the first byte cut off. If it continues a character, `end` moves back to that
    // character's start: with "é" at bytes 253 and 254, the id keeps 253 bytes and loses the "é"
    // whole.
    std::size_t end = kMaxUserIdSize;
    while (end > 0 && continuation_byte(id[end])) --end;
    id.resize(end);
  }
  return id;
}

std::string_view counted_password(std::string_view password) { return password.substr(0, kPasswordSize); }

}  // namespace Pavona::Users
