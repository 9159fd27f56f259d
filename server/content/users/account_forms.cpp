/*
 * Decodes the form bodies of the account pages into plain structs and handles the callback address
 * of a token grant. The readers share one pattern: parse the body once, take the first value of
 * each single field and gather the numbered fields through indexed_field_values. A missing field
 * stays an empty optional, so callers can tell it from one posted empty. For a grant,
 * usable_token_callback filters the address and token_callback_target later adds the token to it.
 */
#include "server/content/users/account_forms.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/text/integers.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace Pavona::Users {

namespace {

constexpr std::array<std::string_view, 4> kRefusedSchemes = {"data", "file", "filesystem", "blob"};

bool is_indexed_name(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  // Three characters are the least that hold a digit: "token[0]" leaves "[0]" and matches, while
  // "token[]" leaves "[]" and does not.
  if (name.size() < 3 || name.front() != '[' || name.back() != ']') return false;
  const std::string_view digits = name.substr(1, name.size() - 2);
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> first_value(const Web::QueryParams& fields, std::string_view name) {
  if (std::optional<std::string_view> value = fields.get(name)) return std::string(*value);
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> indexed_field_values(const Web::QueryParams& fields, std::string_view base) {
  // Each distinct name is kept once, since get_all below already returns all its values; a
  // repeated name would otherwise give them again. For "t[1]=a&t[0]=b&t[1]=c" the result is a, c,
  // b.
  std::vector<std::string_view> names;
  for (const auto& [name, value] : fields)
    if (is_indexed_name(name, base) && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  std::vector<std::string> values;
  for (std::string_view name : names)
    for (std::string_view value : fields.get_all(name)) values.emplace_back(value);
  return values;
}

LoginForm read_login_form(std::string_view body) {
  const Web::QueryParams fields = Web::QueryParams::parse(body);
  LoginForm form;
  form.email = first_value(fields, "email");
  form.password = first_value(fields, "password");
  form.answer = first_value(fields, "answer");
  form.tokens = indexed_field_values(fields, "token");
  return form;
}

PasswordChangeForm read_password_change_form(std::string_view body) {
  const Web::QueryParams fields = Web::QueryParams::parse(body);
  return {first_value(fields, "password"), indexed_field_values(fields, "new_password")};
}

std::optional<std::int32_t> read_token_expiry(std::string_view text) {
  try {
    return to_int32(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TokenGrantForm read_token_grant_form(std::string_view body) {
  const Web::QueryParams fields = Web::QueryParams::parse(body);
  TokenGrantForm form;
  form.scopes = indexed_field_values(fields, "scopes");
  form.callback = first_value(fields, "callbackUrl");
  if (std::optional<std::string_view> expire = fields.get("expire")) form.expire = read_token_expiry(*expire);
  return form;
}

std::optional<Web::Url> usable_token_callback(std::string_view text) {
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
  }
  // The scheme as a browser reads it: the text before a ":" that comes before any "/", "?"
  // and "#". A prefix that is no valid scheme still counts, as is_safe_href counts it.
  const std::size_t end = text.find_first_of(":/?#");
  // In "a/b:c" the slash is found first, so the text counts as relative and has no scheme to
  // check.
  if (end != std::string_view::npos && text[end] == ':') {
    // Lowered before comparing, so "JavaScript:x" is caught by the "script" ending and "DATA:x" by
    // the list.
    const std::string scheme = lower_ascii(text.substr(0, end));
    if (scheme.ends_with("script")) return std::nullopt;
    if (std::find(kRefusedSchemes.begin(), kRefusedSchemes.end(), scheme) != kRefusedSchemes.end()) return std::nullopt;
  }
  try {
    return Web::Url::parse(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::string token_callback_target(Web::Url callback, std::string_view token, std::string_view username) {
  // An address without a query starts from an empty one; existing parameters with other names are
  // kept.
  Web::QueryParams query = callback.query ? Web::QueryParams::parse(*callback.query) : Web::QueryParams();
  // Encoded here and once more by to_string below: a "{" in the token becomes "%7B", then "%257B".
  query.set("token", Percent::form_encode(token));
  query.set("username", path_segment_encoded(username));
  callback.query = query.to_string();
  return callback.text();
}

std::string path_segment_encoded(std::string_view text) { return Percent::encode(text, Percent::kUnreserved); }

}  // namespace Pavona::Users
