#pragma once
// The forms of the account pages as the server reads them: the sign-in form with the
// registration captcha's fields, the password change, and the grant of an API token with the
// callback address it is sent to. Each reader takes a form-encoded body, whose size its route
// bounds, and reads it in one pass; none of them throws for any body.
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users {

// The values of the fields named `base`, "[", one or more decimal digits and "]": the names in
// the order they first appear, each name's values in their order. The digits play no part.
std::vector<std::string> indexed_field_values(const Web::QueryParams& fields, std::string_view base);

// POST /login: "email", "password" and "answer" (each its first value, as posted) and the
// captcha tokens "token[N]".
struct LoginForm {
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> answer;
  std::vector<std::string> tokens;
};
LoginForm read_login_form(std::string_view body);

// POST /change_password: the current "password" and every value of the fields
// "new_password[N]".
struct PasswordChangeForm {
  std::optional<std::string> password;
  std::vector<std::string> new_passwords;
};
PasswordChangeForm read_password_change_form(std::string_view body);

// An expiry as the grant pages take it: the whole text one signed 32-bit decimal number,
// blanks around it allowed (seconds since 1970). Nothing for any other text.
std::optional<std::int32_t> read_token_expiry(std::string_view text);

// POST /authorize_token: the scopes "scopes[N]", "callbackUrl" (present even when empty) and
// "expire" (read_token_expiry; nothing when it does not read).
struct TokenGrantForm {
  std::vector<std::string> scopes;
  std::optional<std::string> callback;
  std::optional<std::int32_t> expire;
};
TokenGrantForm read_token_grant_form(std::string_view body);

// A grant a program asks for, read and checked, as the page asking the user to confirm it shows
// it: the scopes, where the token goes and when it expires.
struct TokenGrantRequest {
  std::vector<std::string> scopes;
  std::optional<Web::Url> callback;  // where the token goes; the caller has checked it
  std::optional<std::int64_t> expire;
};

// A callback address a token may be sent to, parsed; nothing when it does not parse (a port
// that is no number), when it holds a blank or a control character (which browsers drop before
// they read an address, so that "java\tscript:" runs as script), or when its scheme would run
// or show content of its own rather than reach a program: any scheme ending in "script", and
// "data", "file", "filesystem" and "blob", in any letter case. An empty text is the empty
// address. A relative address is kept.
std::optional<Web::Url> usable_token_callback(std::string_view text);

// Where a grant sends the browser: `callback` with its query parameters "token" set to the
// token form-encoded and "username" to the user id path-segment-encoded, each at the place of
// its first earlier value (later ones removed) or else appended, and the whole query
// form-encoded again, so the token arrives encoded twice.
std::string token_callback_target(Web::Url callback, std::string_view token, std::string_view username);

// Every byte but ASCII letters, digits and "-._~" as "%" and two upper-case hexadecimal digits.
std::string path_segment_encoded(std::string_view text);

}  // namespace Pavona::Users
