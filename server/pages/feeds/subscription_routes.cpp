/*
 * Answers the subscription requests of a signed-in user: the manager page with its downloads, the
 * action that adds or removes a channel, and the notification switch. Each handler first reads the
 * account request and then asks for the signed-in user, before it does anything else for the
 * caller. The action also checks the form token before it touches the database, and reads a new
 * channel's feed before it stores the subscription. The reply mode, settled early, decides whether
 * an outcome is told as JSON or as a page or redirect.
 */
#include "server/pages/feeds/subscription_routes.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/core/log.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/channels/channel_refresh.hpp"
#include "server/content/database/channels.hpp"
#include "server/content/transfer/export.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/users.hpp"
#include "server/pages/account_frame/account_frame.hpp"
#include "server/pages/feeds/feed_parts.hpp"
#include "server/pages/feeds/subscription_export.hpp"
#include "server/pages/kit/translated.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/redirect.hpp"

#include <algorithm>

namespace Pavona::Routes::Subscriptions {

namespace {

using Frontend::AccountRequest;
using Frontend::ReplyMode;
using Html::Markup;
using Html::Writer;

// Sets status and type on the response and hands the body back unchanged, so that a handler can
// return the whole reply in one expression.
std::string json_reply(Http::Context& ctx, int status, std::string body) {
  ctx.response().set_status(status);
  ctx.response().set_content_type("application/json");
  return body;
}

// {"error":"Unsupported action <action>"}, the action written as a JSON string.
std::string unsupported_action(std::string_view action) {
  std::string body = R"({"error":"Unsupported action )";
  for (const char c : action) {
    // Compared as unsigned, since a plain char may be negative for bytes from 0x80 up and would
    // then pass for a control character. Those bytes are copied as they are, which keeps UTF-8
    // text whole.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      body += '\\';
      body += c;
    } else if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      body += "\\u00";
      body += kHex[byte >> 4];
      body += kHex[byte & 0xF];
    } else {
      body += c;
    }
  }
  body += "\"}";
  return body;
}

// The message page of a subscription the platform's failure kept from being stored: `message`
// with a way back to the channel.
std::string failed_subscription_page(Http::Context& ctx, const std::string& ucid, const Markup& message) {
  const std::string& locale = Users::preferences_of(ctx).locale;
  Writer out;
  out.element("p", {}, message);
  // The id comes from the request's query, so it is encoded before it becomes part of the link.
  out.open("p").element("a", {{"href", "/channel/" + Percent::form_encode(ucid)}},
                        Frontend::translated(locale, "subscribe_failed_back_to_channel"));
  out.close("p");
  return Frontend::error_template_helper(ctx, 502, out.take());
}

// The channel's feed read before a subscription is stored. A feed that cannot be read is the
// platform's failure (502), never this server's: in script mode a JSON error object, for the
// widget to show, and in page mode the message page with a link back to the channel, both with
// 502 (the platform's own status when it failed) and the message in the visitor's words.
Core::Task<void> read_channel(Http::Context& ctx, Pg::Pool& db, std::string ucid, ReplyMode mode) {
  // Turns the error of a failed read into the reply's text. It captures ucid by reference, which
  // holds across the await below because ucid is a by-value parameter and lives in the coroutine's
  // frame.
  auto answer = [&ctx, &ucid, mode](const std::exception& error) -> std::string {
    const std::string& locale = Users::preferences_of(ctx).locale;
    // True for errors that carry a message meant for the visitor: a ServerException, except a
    // BrokenTubeException. The rest, such as a plain std::runtime_error, counts as an answer that
    // could not be read.
    const bool told = dynamic_cast<const ServerException*>(&error) && !dynamic_cast<const BrokenTubeException*>(&error);
    if (!told) {
      // The original text is wrapped as a bad answer of the platform and goes to the log, while
      // the visitor gets the wording that belongs to that kind of failure.
      const PlatformFailureException failure(PlatformFailureException::Cause::BadAnswer, error.what());
      Core::write_log(Core::LogLevel::Warn, std::string("subscription_ajax: ") + failure.what());
      if (mode == ReplyMode::Json) return Routing::error_json_helper(ctx, failure, locale);
      return failed_subscription_page(
          ctx, ucid, Frontend::translated_or_text(locale, Routing::platform_failure_text(locale, failure)));
    }
    if (mode == ReplyMode::Json) {
      // A platform failure is passed on as its own type, not as bare text, so that the helper can
      // work from what the exception holds.
      if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
        return Routing::error_json_helper(ctx, *failure, locale);
      // The message may be a translation key or ready text: a key is translated, and other text is
      // used as it stands.
      return Routing::error_json_helper(ctx, 502, I18n::translate_if_key(locale, error.what()).value_or(error.what()));
    }
    if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
      return failed_subscription_page(
          ctx, ucid, Frontend::translated_or_text(locale, Routing::platform_failure_text(locale, *failure)));
    return failed_subscription_page(ctx, ucid, Frontend::error_message(locale, error));
  };
  // The channel that was read is not used here; what counts is that reading it succeeded. On
  // failure or_halt ends the request with the text from answer, so the caller never gets to store
  // the subscription.
  co_await Http::or_halt(get_channel(ctx.services().platform_client_pool(), db, ctx.services().notifications(), ucid),
                         answer);
}

// Only the number 1 asks for the download. A missing value, another number such as 2, or text that
// is no number such as "yes" shows the ordinary page instead of an error.
bool takeout_asked(Http::Context& ctx) {
  const std::optional<std::string_view> text = ctx.request().query().get("action_takeout");
  if (!text) return false;
  try {
    return to_int64(*text) == 1;
  } catch (const InvalidNumber&) {
    return false;
  }
}

// Writes the heading row and one block per channel, in the order given, so the caller sorts
// beforehand. The count in the heading is that of the channels passed in, which can be lower than
// the number of the user's subscriptions when some are not stored.
Markup manager_view(Http::Context& ctx, const AccountRequest& request, const std::vector<PavonaChannel>& channels) {
  const std::string& locale = request.locale;
  // Both pointers are null when the request state holds no such value; the form then carries an
  // empty token, or an empty referer.
  const std::string* csrf = Users::found(Users::state_of(ctx).csrf_token);
  const std::string* current_page = Users::found(Users::state_of(ctx).current_page);
  Writer out;
  Frontend::Feeds::write_heading_row(
      out,
      Frontend::Feeds::link("/feed/subscriptions",
                            Markup::trusted(I18n::translate_count(locale, "generic_subscriptions_count",
                                                                  static_cast<std::int64_t>(channels.size()),
                                                                  I18n::NumberFormatting::CountSpan))),
      Frontend::Feeds::link("/feed/history", Frontend::translated(locale, "Watch history")),
      Frontend::Feeds::link(Frontend::with_back_target("/data_control", request),
                            Frontend::translated(locale, "Import/export")));
  const Markup unsubscribe = Frontend::translated(locale, "unsubscribe");
  for (const PavonaChannel& channel : channels) {
    // The encoded id is for addresses; the data-ucid attribute below carries the id unencoded.
    const std::string ucid = Percent::form_encode(channel.id);
    out.open("div", {{"class", "h-box"}});
    out.open("div", {{"class", channel.deleted ? "pure-g deleted" : "pure-g"}});
    out.open("div", {{"class", "pure-u-2-5"}});
    out.open("h3", {{"style", "padding-left:0.5em"}});
    out.element("a", {{"href", "/channel/" + ucid}, {"dir", "auto"}}, channel.author);
    out.close("h3").close("div");
    out.element("div", {{"class", "pure-u-2-5"}}, Markup{});
    out.open("div", {{"class", "pure-u-1-5"}, {"style", "text-align:right"}});
    out.open("h3", {{"style", "padding-right:0.5em"}});
    std::string action = "/subscription_ajax?action=remove_subscriptions&c=" + ucid + "&referer=";
    if (current_page) action += *current_page;
    // An ordinary POST form with everything the action needs: the action and the id in its address
    // and the token in a hidden field. It therefore works in a browser that runs no scripts.
    out.open("form", {{"data-onsubmit", "return_false"}, {"action", action}, {"method", "post"}});
    out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", csrf ? *csrf : std::string()}});
    out.open("input", {{"style", "all:unset"},
                       {"type", "submit"},
                       {"data-onclick", "remove_subscription"},
                       {"data-ucid", channel.id},
                       {"value", unsubscribe}});
    out.close("form");
    out.close("h3").close("div");
    out.close("div");
    if (channel.author != channels.back().author) out.open("hr");
    out.close("div");
  }
  return out.take();
}

}  // namespace

Core::Task<std::string> subscription_manager(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const User& user = Frontend::signed_in_user(ctx, request);
  const bool takeout = takeout_asked(ctx);
  // The default "rss" has no branch of its own: it only has to differ from "json" here and from
  // "newpipe" in subscriptions_opml.
  const std::string format(ctx.request().query().get("format").value_or("rss"));

  Pg::Pool& db = ctx.services().database_pool();
  std::vector<PavonaChannel> channels = co_await Database::Channels::select(db, user.subscriptions);
  // Sorted once for both uses, since the page and the OPML document each keep the order they are
  // handed.
  Frontend::Feeds::sort_channels(channels);

  if (takeout) {
    // Named with an extension, so that the saved file opens and imports as what it holds.
    if (format == "json") {
      ctx.response().set_header("content-disposition", "attachment; filename=\"subscription_manager.json\"");
      ctx.response().set_content_type("application/json");
      // The account export is built from the database and the user, so the channels sorted above
      // play no part in it.
      co_return co_await Users::Export::to_pavona(db, user);
    }
    ctx.response().set_header("content-disposition", "attachment; filename=\"subscription_manager.opml\"");
    ctx.response().set_content_type("application/xml");
    co_return Frontend::Feeds::subscriptions_opml(channels, format, ctx.services().public_base_url);
  }
  co_return Frontend::titled_page(ctx, request.locale, "views/user/subscription_manager", "Subscription manager",
                                  manager_view(ctx, request, channels));
}

Core::Task<std::string> subscription_ajax(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  const ReplyMode mode = Frontend::reply_mode(ctx);
  const User& user = Frontend::signed_in_user(ctx, request, mode);
  // Has to come before the first change to the database: a request whose token is refused must
  // leave the subscriptions as they were.
  co_await Frontend::check_form_token(ctx, request, mode);

  const Web::QueryParams& query = ctx.request().query();
  const std::string ucid(query.get("c").value_or(""));
  const std::string action(query.get("action").value_or(""));
  Pg::Pool& db = ctx.services().database_pool();
  if (action == "create_subscription_to_channel") {
    // A channel already on the list is neither fetched nor stored again, and the caller gets the
    // same reply as for a new subscription. A repeated click thus costs no request to the
    // platform.
    if (std::find(user.subscriptions.begin(), user.subscriptions.end(), ucid) == user.subscriptions.end()) {
      // Read first, stored second: in the other order, a channel whose feed cannot be read would
      // stay on the user's list.
      co_await read_channel(ctx, db, ucid, mode);
      co_await Database::Users::subscribe_channel(db, ucid, user.email);
    }
  } else if (action == "remove_subscriptions") {
    // Needs no look at the channel or the user's list, so a channel whose feed can no longer be
    // read can still be removed.
    co_await Database::Users::unsubscribe_channel(db, ucid, user.email);
  } else {
    co_return json_reply(ctx, 400, unsupported_action(action));
  }
  if (mode == ReplyMode::Json) co_return json_reply(ctx, 200, "{}");
  co_return Http::redirect(ctx, request.back);
}

Core::Task<std::string> modify_notifications(Http::Context& ctx) {
  const AccountRequest request = Frontend::read_account_request(ctx, "/");
  // Json is passed as the fallback here, unlike in subscription_ajax, so a call that does not name
  // a mode is answered with "{}".
  const ReplyMode mode = Frontend::reply_mode(ctx, ReplyMode::Json);
  // Called for its check alone: the user it returns is not needed, but a caller without a session
  // must not get the replies below.
  Frontend::signed_in_user(ctx, request, mode);
  if (mode == ReplyMode::Json) co_return json_reply(ctx, 200, "{}");
  co_return Http::redirect(ctx, request.back);
}

}  // namespace Pavona::Routes::Subscriptions
