#pragma once
// What the sign-in form's user id and password become before an account is looked up, stored
// or checked. A user id is any text (nothing requires an e-mail address); letter case does not
// tell two accounts apart.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Users {

// The longest user id an account is stored under, in bytes.
inline constexpr std::size_t kMaxUserIdSize = 254;
// A password counts by its first 55 bytes; registering a longer one is refused.
inline constexpr std::size_t kPasswordSize = 55;

// Whether `text` may stand as a user id or a password: well-formed UTF-8 (RFC 3629) without a
// NUL, which bcrypt would take for the password's end and PostgreSQL refuses in a text.
bool is_usable_account_text(std::string_view text);

// The id an account is stored and looked up under: `text` lower-cased by Unicode's full case
// mappings in no language's special form (ICU's root locale; the database's lower() index
// agrees), then cut to at most kMaxUserIdSize bytes at the last character boundary. Nothing
// for a text that is not usable (is_usable_account_text).
std::optional<std::string> normalized_user_id(std::string_view text);

// The part of a password that is hashed and checked: its first kPasswordSize bytes.
std::string_view counted_password(std::string_view password);

}  // namespace Pavona::Users
