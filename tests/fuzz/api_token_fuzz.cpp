// libFuzzer target for what the signed-in API reads of an "Authorization" header before it
// asks the database: the optional "Bearer " prefix, form-decoding within the token size bound,
// the JSON object, its scopes against the asked scope, and the signature computed again.
// Any header must be read or refused with the readers' and the writer's own errors; a signature is always 44
// characters and never depends on the "signature" member itself; the scope ":*" covers every
// scope asked with a method the API knows.
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/content/users/tokens.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line names the request's path below the API; the rest is the header.
  const std::size_t line_end = text.find('\n');
  const std::string path = "/api/v1/auth/" + std::string(text.substr(0, line_end));
  text = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  if (text.starts_with("Bearer ")) text.remove_prefix(7);
  if (text.size() > Pavona::Users::kMaxTokenSize) return 0;

  boost::json::object token;
  try {
    token = Json::parse_object(Percent::form_decode(text));
  } catch (const Json::Error&) {
    return 0;
  }
  const std::string asked = Pavona::Users::requested_scope("GET", path);
  const std::vector<std::string> everything = {":*"};
  if (!Pavona::Users::scopes_include_scope(everything, asked)) std::abort();

  std::vector<std::string> scopes;
  if (const boost::json::value* list = token.if_contains("scopes"); list && list->is_array()) {
    for (const boost::json::value& scope : list->get_array())
      if (scope.is_string()) scopes.emplace_back(scope.get_string());
  }
  try {
    (void)Pavona::Users::scopes_include_scope(scopes, asked);
  } catch (const std::invalid_argument&) {
    // a granted scope without ":"
  }

  try {
    const std::string signature = Pavona::Users::sign_token("fuzz-key", token);
    if (signature.size() != 44) std::abort();
    token["signature"] = "anything else";
    if (Pavona::Users::sign_token("fuzz-key", token) != signature) std::abort();
  } catch (const Json::TypeError&) {
    // a list that holds something other than texts
  } catch (const Json::WriteError&) {
    // a number JSON cannot write
  }
  return 0;
}
