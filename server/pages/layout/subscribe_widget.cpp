/*
 * Appends the subscribe control to a page that the caller is building, in one of two shapes
 * depending on whether the request state holds a user. Without one it writes a link and returns
 * early, so no form, data block or script follows. With one, a single lookup of `ucid` in the
 * user's subscriptions settles the form's address, the button's data-type and its label, which
 * therefore always agree. The form is an ordinary post that works without scripting; the JSON
 * block and the script tag come after it.
 */
#include "server/pages/layout/subscribe_widget.hpp"

#include "lib/json/builder.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"

#include <algorithm>
#include <string>

namespace Pavona::Frontend {

using Html::Markup;
using Html::Writer;

void write_subscribe_widget(Writer& out, Http::Context& context, std::string_view locale, std::string_view ucid,
                            std::string_view author, std::string_view sub_count_text) {
  const User* user = Users::user_of(context);
  const std::string* current_page = Users::found(Users::state_of(context).current_page);
  const std::string* token = Users::found(Users::state_of(context).csrf_token);
  // Either value may be missing from the request state; it then becomes an empty string, and the
  // markup keeps the same shape.
  const std::string csrf_token = token ? *token : std::string{};
  const std::string referer = current_page ? *current_page : std::string{};

  if (!user) {
    out.open(
        "a",
        {{"id", "subscribe"}, {"class", "pure-button pure-button-primary"}, {"href", "/login?referer=" + referer}});
    out.open("b").markup(translated(locale, "Subscribe")).raw(" | ").text(sub_count_text).close("b");
    out.close("a");
    return;
  }

  const bool following =
      std::find(user->subscriptions.begin(), user->subscriptions.end(), ucid) != user->subscriptions.end();
  // Both addresses end in "c=", so the channel id can follow directly: for a followed "UC1" the
  // result is "/subscription_ajax?action=remove_subscriptions&c=UC1&referer=" and then the current
  // page.
  std::string action = following ? "/subscription_ajax?action=remove_subscriptions&c="
                                 : "/subscription_ajax?action=create_subscription_to_channel&c=";
  Percent::append_form_encoded(action, ucid);
  action += "&referer=";
  action += referer;
  out.open("form", {{"action", action}, {"method", "post"}});
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", csrf_token}});
  // The button itself submits: one stop for the keyboard, with the focus ring of the buttons.
  out.open("button", {{"type", "submit"},
                      {"data-type", following ? Markup{"unsubscribe"} : Markup{"subscribe"}},
                      {"id", "subscribe"},
                      {"class", "pure-button pure-button-primary"}});
  const I18n::Key label = following ? I18n::Key("Unsubscribe") : I18n::Key("Subscribe");
  out.open("b").markup(translated(locale, label)).raw(" | ").text(sub_count_text);
  out.close("b").close("button").close("form");

  std::string json;
  {
    // The inner scope ends the object and the builder before `json` is read below.
    Json::WriteOptions options;
    options.indent = 2;
    Json::Builder builder(json, options);
    auto object = builder.object();
    builder.field("ucid", ucid);
    builder.field("author", html_escape(author));
    builder.field("sub_count_text", html_escape(sub_count_text));
    // Form-encoded here, while the hidden input above carries the token as it is.
    builder.field("csrf_token", Percent::form_encode(csrf_token));
    builder.field("subscribe_text", html_escape(I18n::translate(locale, "Subscribe")));
    builder.field("unsubscribe_text", html_escape(I18n::translate(locale, "Unsubscribe")));
  }
  out.json_script("subscribe_data", json);
  out.element("script", {{"src", "/js/subscribe_widget.js?v=" + ASSET_VERSION}}, Markup{});
}

}  // namespace Pavona::Frontend
