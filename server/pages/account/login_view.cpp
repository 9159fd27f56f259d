/*
 * Builds the login form in one of two shapes. Without a question it asks for user id and password,
 * and one button serves signing in and registering alike. With a question it is the second step of
 * a registration: the picture, an answer field and the earlier entries in hidden inputs. The
 * second post therefore stands by itself, and the login action runs through the same checks again.
 */
#include "server/pages/account/login_view.hpp"

#include "server/pages/layout/layout.hpp"

namespace Pavona::Frontend {

namespace {

using Html::Attr;
using Html::Markup;
using Html::Writer;

// "<translation> :" for a field's label.
Markup label_text(std::string_view locale, I18n::Key key) {
  // The translation is already markup, so it is joined as a string and wrapped again; the added "
  // :" holds nothing that HTML treats specially.
  return Markup::trusted(translated(locale, key).str() + " :");
}

// The user id travels as "email" but is a text input, so the browser does not insist on the form
// of a mail address.
void sign_in_fields(Writer& out, std::string_view locale) {
  const Markup user_id = translated(locale, "User ID");
  const Markup password = translated(locale, "Password");
  out.element("label", {{"for", "email"}}, label_text(locale, "User ID"));
  out.open("input", {Attr::bare("required"),
                     {"class", "pure-input-1"},
                     {"id", "email"},
                     {"name", "email"},
                     {"type", "text"},
                     {"autocomplete", "username"},
                     {"placeholder", user_id}});
  out.element("label", {{"for", "password"}}, label_text(locale, "Password"));
  out.open("input", {Attr::bare("required"),
                     {"class", "pure-input-1"},
                     {"id", "password"},
                     {"name", "password"},
                     {"type", "password"},
                     {"autocomplete", "current-password"},
                     {"placeholder", password}});
  // The value is "signin" for either purpose: the login action chooses by whether the account
  // exists and registration is enabled.
  out.open("button",
           {{"type", "submit"}, {"name", "action"}, {"value", "signin"}, {"class", "pure-button pure-button-primary"}});
  out.markup(translated(locale, "Sign In")).raw("/").markup(translated(locale, "Register"));
  out.close("button");
}

// The names match the first form's, so the action reads both posts alike; the presence of "answer"
// is what makes it check rather than ask again. The page holds the password in its source, which
// is why the route forbids storing it.
void captcha_fields(Writer& out, std::string_view locale, const CaptchaQuestion& question) {
  out.open("input", {{"name", "email"}, {"type", "hidden"}, {"value", question.email}});
  out.open("input", {{"name", "password"}, {"type", "hidden"}, {"value", question.password}});
  out.open("img", {{"class", "captcha"}, {"style", "width:50%"}, {"alt", ""}, {"src", question.picture}});
  // The action checks the answer against the first token posted, so this one has to travel with
  // its picture.
  out.open("input", {{"type", "hidden"}, {"name", "token[0]"}, {"value", question.token}});
  out.element("label", {{"for", "answer"}}, translated(locale, "Time (h:mm:ss):"));
  out.open(
      "input",
      {{"type", "text"}, {"id", "answer"}, {"name", "answer"}, {"placeholder", "h:mm:ss"}, {"autocomplete", "off"}});
  out.element(
      "button",
      {{"type", "submit"}, {"name", "action"}, {"value", "signin"}, {"class", "pure-button pure-button-primary"}},
      translated(locale, "Register"));
}

}  // namespace

// A null question selects the sign-in fields; otherwise it is read only during this call.
Markup login_view(std::string_view locale, std::string_view action, const CaptchaQuestion* question) {
  Writer out;
  out.open("div", {{"class", "pure-g"}});
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-lg-3-5"}}).open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-stacked account-form"}, {"method", "post"}, {"action", action}});
  out.open("fieldset");
  if (question) {
    captcha_fields(out, locale, *question);
  } else {
    sign_in_fields(out, locale);
  }
  out.close("fieldset").close("form");
  out.close("div").close("div");
  out.element("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}, Markup{});
  out.close("div");
  return out.take();
}

}  // namespace Pavona::Frontend
