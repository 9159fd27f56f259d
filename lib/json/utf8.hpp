#pragma once
// JSON text is UTF-8 (RFC 8259): a text that comes from outside (a query item, a path, a
// message that quotes either) is made valid before it goes into a document that must stay so.
#include <string>
#include <string_view>

namespace Json {

// `text` with what is not well-formed UTF-8 (RFC 3629: overlong forms, surrogates and code
// points past U+10FFFF are not) replaced by U+FFFD: a byte that begins no sequence, or the
// bytes of a sequence that breaks off, each give one; a valid text comes back as it is.
std::string valid_utf8(std::string_view text);

// Whether `text` is well-formed UTF-8 as valid_utf8 reads it (valid_utf8 would give it back as
// it is).
bool is_valid_utf8(std::string_view text);

}  // namespace Json
