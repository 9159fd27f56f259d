/*
 * Builds the markup of two kinds of form with a Writer: the password change, and a yes-or-no
 * question about some account action. Both post to the action the caller gives, with the token in
 * a hidden csrf_token field, and take() hands over the result once the opened containers are
 * closed. Nothing here looks at a session or judges input; the routes supply the values and check
 * what comes back.
 */
#include "server/pages/account/account_views.hpp"

#include "server/pages/layout/layout.hpp"

namespace Pavona::Frontend {

namespace {

using Html::Attr;
using Html::Markup;
using Html::Writer;

// The name doubles as the input's id and the label's target, so it must be unique on the page; the
// two new passwords differ by index. The label adds " :" to the translation, as in "Password :",
// while the placeholder shows it bare.
void password_field(Writer& out, std::string_view locale, std::string_view name, I18n::Key label,
                    std::string_view autocomplete) {
  const Markup text = translated(locale, label);
  out.element("label", {{"for", name}}, Markup::trusted(text.str() + " :"));
  out.open("input", {Attr::bare("required"),
                     {"class", "pure-input-1"},
                     {"id", name},
                     {"name", name},
                     {"type", "password"},
                     {"autocomplete", autocomplete},
                     {"placeholder", text}});
}

}  // namespace

Markup change_password_view(std::string_view locale, std::string_view user_id, std::string_view action,
                            std::string_view token) {
  Writer out;
  out.open("div", {{"class", "pure-g"}});
  // An empty side column: on large screens 1/5 + 3/5 + 1/5 fills the row and centres the form; on
  // smaller ones each takes a full row.
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-lg-3-5"}}).open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned account-form"}, {"method", "post"}, {"action", action}});
  out.element("legend", {}, translated(locale, "Change password"));
  out.open("fieldset");
  // A text input hidden by attribute rather than by type, so it remains a username field for
  // autofill.
  out.open(
      "input",
      {Attr::bare("hidden"), {"type", "text"}, {"name", "username"}, {"autocomplete", "username"}, {"value", user_id}});
  password_field(out, locale, "password", "Password", "current-password");
  // Both carry "new-password", so a browser can offer a fresh password instead of filling in the
  // saved one.
  password_field(out, locale, "new_password[0]", "New password", "new-password");
  password_field(out, locale, "new_password[1]", "New password", "new-password");
  out.element("button",
              {{"type", "submit"},
               {"name", "action"},
               {"value", "change_password"},
               {"class", "pure-button pure-button-primary"}},
              translated(locale, "Change password"));
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("fieldset").close("form");
  out.close("div").close("div");
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.close("div");
  return out.take();
}

Markup confirmation_view(std::string_view locale, const Confirmation& confirmation, std::string_view action,
                         std::string_view back, std::string_view token) {
  Writer out;
  out.open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned account-form account-confirmation"},
                    {"method", "post"},
                    {"action", action}});
  out.element("legend", {}, translated(locale, confirmation.question));
  out.open("div", {{"class", "pure-g"}});
  out.open("div", {{"class", "pure-u-1-2"}});
  out.element("button",
              {{"type", "submit"},
               {"name", "submit"},
               {"value", confirmation.name},
               {"class", "pure-button pure-button-primary"}},
              translated(locale, "Yes"));
  out.close("div");
  out.open("div", {{"class", "pure-u-1-2"}});
  // A plain link, so declining submits nothing.
  out.element("a", {{"class", "pure-button"}, {"href", back}}, translated(locale, "No"));
  out.close("div");
  out.close("div");
  // Must come before the form closes, or the token would not be posted.
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.close("form");
  out.close("div");
  return out.take();
}

}  // namespace Pavona::Frontend
