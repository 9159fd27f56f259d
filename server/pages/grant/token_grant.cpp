/*
 * Builds the two views of a token grant, the question form and the finished token, and wraps
 * either one into a whole page. Both builders fill a Writer of their own and hand its buffer over
 * as Markup, without touching the response. token_grant_page takes such a Markup and prepares the
 * response for it. The form's hidden fields repeat what was asked, so the post itself carries the
 * scopes, callback and expiry.
 */
#include "server/pages/grant/token_grant.hpp"

#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"

namespace Pavona::Frontend {

namespace {

using Html::Markup;
using Html::Writer;

constexpr std::string_view kView = "user/authorize_token";

}  // namespace

Markup token_grant_form(std::string_view locale, const TokenGrantRequest& grant, std::string_view csrf_token) {
  // Attr holds only views, so the callback's text needs a named string that lives through both
  // uses below, the No link and the hidden field.
  const std::optional<std::string> callback = grant.callback ? std::optional(grant.callback->text()) : std::nullopt;
  Writer out;
  out.open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned account-form account-confirmation"},
                    {"action", "/authorize_token"},
                    {"method", "post"}});
  out.open("legend");
  if (grant.callback) {
    // Only scheme and host are shown, so a path or query does not appear in the question.
    const std::string origin = grant.callback->scheme + "://" + grant.callback->host.value_or("");
    out.markup(translated(locale, "Authorize token for `x`?", origin));
  } else {
    out.markup(translated(locale, "Authorize token?"));
  }
  out.close("legend");
  out.open("div", {{"class", "pure-g"}}).open("div", {{"class", "pure-u-1"}}).open("ul");
  for (const std::string& scope : grant.scopes) out.element("li", {}, scope);
  out.close("ul").close("div").close("div");
  out.open("div", {{"class", "pure-g"}});
  out.open("div", {{"class", "pure-u-1-2"}});
  out.element("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}}, translated(locale, "Yes"));
  out.close("div");
  out.open("div", {{"class", "pure-u-1-2"}});
  out.element("a", {{"class", "pure-button"}, {"href", callback ? std::string_view(*callback) : "/"}},
              translated(locale, "No"));
  out.close("div");
  out.close("div");
  // The index keeps the names apart: two scopes go out as "scopes[0]" and "scopes[1]", in the
  // order listed. An input is a void element, so no close follows.
  for (std::size_t i = 0; i < grant.scopes.size(); ++i)
    out.open("input", {{"type", "hidden"}, {"name", "scopes[" + std::to_string(i) + "]"}, {"value", grant.scopes[i]}});
  if (callback) out.open("input", {{"type", "hidden"}, {"name", "callbackUrl"}, {"value", *callback}});
  if (grant.expire)
    out.open("input", {{"type", "hidden"}, {"name", "expire"}, {"value", std::to_string(*grant.expire)}});
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", csrf_token}});
  out.close("form");
  out.close("div");
  return out.take();
}

Markup token_grant_result(std::string_view locale, std::string_view token) {
  Writer out;
  out.open("div", {{"class", "pure-g h-box account-head"}});
  out.open("div", {{"class", "pure-u-1-3"}}).element("h3", {}, translated(locale, "Token")).close("div");
  out.open("div", {{"class", "pure-u-1-3"}}).open("h3", {{"style", "text-align:center"}});
  out.element("a", {{"href", "/token_manager"}}, translated(locale, "Token manager"));
  out.close("h3").close("div");
  out.open("div", {{"class", "pure-u-1-3"}}).open("h3", {{"style", "text-align:right"}});
  out.element("a", {{"href", "/preferences"}}, translated(locale, "Preferences"));
  out.close("h3").close("div");
  out.close("div");
  out.open("div", {{"class", "h-box"}});
  // The token is a string_view, which picks the escaping overload of element; the translated texts
  // above are Markup and go in as they stand.
  out.open("h4", {{"style", "padding-left:0.5em"}}).element("code", {{"class", "granted-token"}}, token).close("h4");
  out.close("div");
  return out.take();
}

std::string token_grant_page(Http::Context& ctx, std::string_view locale, const Markup& view) {
  ctx.response().set_content_type("text/html");
  forbid_storing(ctx);
  return titled_page(ctx, locale, kView, "Token", view);
}

}  // namespace Pavona::Frontend
