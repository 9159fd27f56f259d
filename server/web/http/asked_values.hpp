#pragma once
// What a request may carry into a question to the platform. An id, a name, a continuation or a
// region that the platform's own could never be, or a text that is not UTF-8, is the client's
// mistake: it is refused with 400 before the platform is asked anything (the route table checks
// each route's, server/routing/asked_params.hpp).
#include <cstddef>
#include <string_view>

namespace Pavona::Http {

// The longest id or name, in bytes: the platform's channel and playlist ids are 24 to 34
// characters long, an old channel name or a handle a few dozen.
inline constexpr std::size_t kMaxAskedId = 128;

// Whether `text` is valid UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
bool is_utf8(std::string_view text);

// The longest continuation token, cursor or video id to go on from, in bytes: the platform's
// own reach a few thousand characters (a tab's next page about 4,200).
inline constexpr std::size_t kMaxContinuation = 8 * 1024;

// The shapes of the values a route hands on to the platform, as the platform's own have them.
enum class AskedShape {
  // A channel, playlist, mix, post or clip id: 1 to kMaxAskedId of ASCII letters, digits, "_"
  // and "-".
  Id,
  // A handle, a user or custom name, or a hashtag: 1 to kMaxAskedId bytes of UTF-8 without a
  // control character, whose ASCII characters are letters, digits, "_", "." and "-".
  Name,
  // A continuation token, or the id a page goes on from: up to kMaxContinuation of the two
  // Base64 alphabets, "=" and "%" (empty: none).
  Continuation,
  // A community cursor as the server hands it out: URL-safe Base64 with its padding, not empty,
  // up to kMaxContinuation.
  Cursor,
  // A region: two ASCII letters.
  Region,
  // A text: valid UTF-8.
  Text,
};

// Whether `value` has `shape`.
bool fits(AskedShape shape, std::string_view value);

// Throws Refusal(400, `message`) unless is_utf8(text).
void refuse_unless_utf8(std::string_view text, std::string_view message);

}  // namespace Pavona::Http
