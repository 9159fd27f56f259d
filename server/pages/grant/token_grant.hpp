#pragma once
// The page on which a signed-in user grants another program an API token: the question with
// the scopes asked for and Yes and No, and the finished token. Both the token pages and the
// signed-in API's token registration show it.
#include "server/content/users/account_forms.hpp"
#include "server/pages/kit/html.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

using Users::TokenGrantRequest;

// The form posting the grant to "/authorize_token": a legend asking "Authorize token for
// `x`?" with the callback's scheme and host (else "Authorize token?"), the scopes listed, Yes
// and No (a link to the callback, else "/"), and the hidden fields "scopes[N]", "callbackUrl",
// "expire" and "csrf_token". Every value is escaped.
Html::Markup token_grant_form(std::string_view locale, const TokenGrantRequest& grant, std::string_view csrf_token);

// The finished token, escaped, under links to the token manager and the preferences.
Html::Markup token_grant_result(std::string_view locale, std::string_view token);

// Either view inside the layout, titled "Token - Pavona", with the answer marked not to be
// stored (a token, or a form that grants one).
std::string token_grant_page(Http::Context& ctx, std::string_view locale, const Html::Markup& view);

}  // namespace Pavona::Frontend
