/*
 * Builds the token manager's HTML from a filled TokenManagerPage: a heading row with the
 * translated session count and the preferences link, then one row per session in the order the
 * page lists them. Each row shows the session's digest, its age and a small form that posts its
 * revocation to "/token_ajax". The view looks nothing up itself, so the route must have set the
 * form token and the encoded current page before calling it.
 */
#include "server/pages/account/token_manager_view.hpp"

#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/pages/layout/layout.hpp"

namespace Pavona::Frontend {

namespace {

using Html::Markup;
using Html::Writer;

// The current page arrives form-encoded, so it is appended as it is; encoding it here would escape
// its percent signs a second time. The action names no "redirect", so reply_mode falls back to
// Page and a plain submission is answered with a redirect.
void revoke_form(Writer& out, std::string_view locale, const TokenManagerPage& page, std::string_view session) {
  std::string action = "/token_ajax?action=revoke_token&session=";
  action += session;  // a digest: hexadecimal digits only
  action += "&referer=";
  action += page.current_page;
  out.open("form", {{"data-onsubmit", "return_false"}, {"action", action}, {"method", "post"}});
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", page.csrf_token}});
  out.open("input", {{"style", "all:unset"},
                     {"class", "revoke-token"},
                     {"type", "submit"},
                     {"data-onclick", "revoke_token"},
                     {"data-session", session},
                     {"value", translated(locale, "revoke")}});
  out.close("form");
}

}  // namespace

Markup token_manager_view(std::string_view locale, const TokenManagerPage& page) {
  Writer out;
  out.open("div", {{"class", "pure-g h-box account-head"}});
  out.open("div", {{"class", "pure-u-1-3"}});
  const auto count = static_cast<std::int64_t>(page.sessions.size());
  // The translation already holds the span around the number (CountSpan), so it goes in as markup;
  // escaping it would show the tags as text.
  out.element("h3", {},
              Markup::trusted(I18n::translate_count(locale, "tokens_count", count, I18n::NumberFormatting::CountSpan)));
  out.close("div");
  // An empty middle third, which keeps the preferences link in the right-hand column.
  out.element("div", {{"class", "pure-u-1-3"}}, Markup{});
  out.open("div", {{"class", "pure-u-1-3"}, {"style", "text-align:right"}});
  out.open("h3").element("a", {{"href", page.preferences_href}}, translated(locale, "Preferences")).close("h3");
  out.close("div");
  out.close("div");

  for (std::size_t i = 0; i < page.sessions.size(); ++i) {
    const Database::SessionIDs::Session& session = page.sessions[i];
    // Without a digest for the browser's own session no row is marked.
    const bool current = page.current && *page.current == session.session;
    out.open("div", {{"class", "h-box"}});
    out.open("div", {{"class", current ? "pure-g token-row deleted" : "pure-g token-row"}});
    out.open("div", {{"class", "pure-u-3-5"}}).open("h4", {{"style", "padding-left:0.5em"}});
    out.element("code", {{"class", "token-session"}}, session.session);
    out.close("h4").close("div");
    out.open("div", {{"class", "pure-u-1-5"}, {"style", "text-align:center"}});
    out.element("h4", {}, translated(locale, "`x` ago", recode_date(session.issued, locale)));
    out.close("div");
    out.open("div", {{"class", "pure-u-1-5"}, {"style", "text-align:right"}});
    out.open("h3", {{"style", "padding-right:0.5em"}});
    revoke_form(out, locale, page, session.session);
    out.close("h3").close("div");
    out.close("div");
    // A rule follows each row except the last, so a single session gets none.
    if (i + 1 < page.sessions.size()) out.open("hr");
    out.close("div");
  }
  return out.take();
}

}  // namespace Pavona::Frontend
