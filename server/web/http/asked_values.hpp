#pragma once
// What a request may carry into a question to the platform. A channel or playlist id that no
// channel or playlist could have, or a text that is not UTF-8, is the client's mistake: the
// action refuses it with 400 before the platform is asked anything.
#include <cstddef>
#include <string_view>

namespace Pavona::Http {

// The longest id that may name a channel or a playlist, in bytes: the platform's are 24 to 34
// characters long, an old channel name a few dozen.
inline constexpr std::size_t kMaxAskedId = 128;

// Whether `text` is valid UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
bool is_utf8(std::string_view text);

// Whether `id` may name a channel or a playlist: 1 to kMaxAskedId bytes of valid UTF-8 without
// a control character, a blank, "/", "?" or "#".
bool is_asked_id(std::string_view id);

// Throws Refusal(400, `message`) unless is_asked_id(id).
void refuse_unless_id(std::string_view id, std::string_view message);
// Throws Refusal(400, `message`) unless is_utf8(text).
void refuse_unless_utf8(std::string_view text, std::string_view message);

}  // namespace Pavona::Http
