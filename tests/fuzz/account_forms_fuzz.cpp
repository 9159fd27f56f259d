// libFuzzer target for what the account pages read of a posted form: the sign-in form with the
// captcha's fields, the password change and the token grant, the user id made from the posted
// one, and the callback address a token is sent to. The first byte picks the form, the rest is
// its body. No body may make a reader throw; a user id is at most 254 bytes of UTF-8 and stays
// as it is when made again; a callback that is accepted leads to an address without a blank
// or control character (it goes into a Location header) and without a refused scheme.
#include "server/content/users/account_forms.hpp"
#include "server/content/users/user_id.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check_user_id(std::string_view posted) {
  const std::optional<std::string> id = Pavona::Users::normalized_user_id(posted);
  if (!id) return;
  if (id->size() > Pavona::Users::kMaxUserIdSize) std::abort();
  if (!Pavona::Users::is_usable_account_text(*id)) std::abort();
  if (Pavona::Users::normalized_user_id(*id) != id) std::abort();
}

void check_callback(std::string_view text, const std::string& token) {
  const std::optional<Pavona::Web::Url> callback = Pavona::Users::usable_token_callback(text);
  if (!callback) return;
  const std::string target = Pavona::Users::token_callback_target(*callback, token, "user id");
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) std::abort();
  }
  // The scheme as a browser reads it: before a ":" that no "/", "?" or "#" comes before.
  const std::size_t end = target.find_first_of(":/?#");
  if (end == std::string::npos || target[end] != ':') return;
  std::string scheme;
  for (char c : target.substr(0, end)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme.ends_with("script") || scheme == "data" || scheme == "file") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const Pavona::Users::LoginForm form = Pavona::Users::read_login_form(body);
      if (form.email) check_user_id(*form.email);
      if (form.password) (void)Pavona::Users::is_usable_account_text(*form.password);
      break;
    }
    case 1: {
      const Pavona::Users::PasswordChangeForm form = Pavona::Users::read_password_change_form(body);
      for (const std::string& password : form.new_passwords)
        if (Pavona::Users::counted_password(password).size() > Pavona::Users::kPasswordSize) std::abort();
      break;
    }
    default: {
      const Pavona::Users::TokenGrantForm form = Pavona::Users::read_token_grant_form(body);
      if (form.callback) check_callback(*form.callback, form.scopes.empty() ? "{}" : form.scopes.front());
      break;
    }
  }
  return 0;
}
