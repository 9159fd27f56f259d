#include "server/web/pipeline/form_tokens.hpp"

#include "lib/json/error.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/content/database/session_ids.hpp"
#include "server/content/users/tokens.hpp"
#include "server/web/http/context.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace Pavona::Pipeline {

std::string form_token_session(std::string_view sid) {
  if (sid.empty()) return {};
  return Database::SessionIDs::digest(sid);
}

std::string form_token(const Http::Context& ctx, std::string_view sid, std::string_view route) {
  if (sid.empty()) return {};
  const std::vector<std::string> scopes = {":" + std::string(route)};
  return Users::generate_response(form_token_session(sid), scopes, ctx.services().hmac_key, kFormTokenLifetime);
}

Core::Task<std::string> single_use_form_token(Http::Context& ctx, std::string sid, std::string route) {
  std::vector<std::string> scopes = {":" + route};
  std::string token =
      co_await Users::generate_single_use_response(ctx.services().database_pool(), form_token_session(sid),
                                                   std::move(scopes), ctx.services().hmac_key, kFormTokenLifetime);
  co_return token;
}

Core::Task<void> check_form_token(Http::Context& ctx, std::optional<std::string> token, std::string sid, TokenUse use) {
  const Http::Request& request = ctx.request();
  bool erroneous = false;
  try {
    // Named before the co_await: g++ 12 destroys the temporaries of a co_await that
    // initialises a variable twice.
    Core::Task<Users::AcceptedToken> validation =
        Users::validate_request(ctx.services().database_pool(), std::move(token), form_token_session(sid),
                                std::string(request.method()), std::string(request.path()), ctx.services().hmac_key);
    const Users::AcceptedToken accepted = co_await std::move(validation);
    erroneous = use == TokenUse::Once && !accepted.single_use;
  } catch (const Json::Error&) {
    erroneous = true;
  } catch (const std::overflow_error&) {
    erroneous = true;
  }
  // A form posts back what the page gave it: a token that is no token of this server's is an
  // old or edited form, not a fault. One the pages carry for many forms, sent where only a form's
  // own single-use token may go, is refused the same way.
  if (erroneous) throw InfoException("Erroneous token");
}

}  // namespace Pavona::Pipeline
