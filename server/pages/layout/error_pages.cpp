/*
 * Turns a failure into a complete HTML page. The exception form of error_template_helper chooses
 * by dynamic type: platform failures, not-found errors and info errors become a message page, the
 * rest a crash page that shows the text of get_issue_template. Both kinds set the content type and
 * status, store a title writer in the request state and then call render_layout, whose head runs
 * that writer, so this order has to be kept. failure_page picks a status first and then takes the
 * same path.
 */
#include "server/pages/layout/error_pages.hpp"

#include "lib/json/utf8.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exception_report.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/statistics/software_info.hpp"
#include "server/base/text/clock.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"

#include <array>
#include <cstddef>
#include <ctime>

namespace Pavona::Frontend {
namespace {

using Html::Markup;
using Html::Writer;

// The header block is stored under this name and the layout is rendered with it; write_head runs
// the block when the two are equal.
constexpr std::string_view kView = "views/error";

void register_header(Http::Context& context, std::string_view locale) {
  // The title is translated now and captured by value, because the writer runs later, inside
  // write_head, and stays in the request state after this call.
  set_header_block(context, kView, [title = translated(locale, "error_page_title")](Writer& out) {
    out.raw("\n").open("title").markup(title).raw(" - Pavona").close("title").raw("\n");
  });
}

// Both parts arrive as finished markup and go in without further escaping; empty next steps leave
// blank space in the box.
std::string error_view(const Markup& message, const Markup& next_steps) {
  Writer out;
  out.raw("\n\n<div class=\"h-box\">\n    ");
  out.markup(message);
  out.raw("\n    ");
  out.markup(next_steps);
  out.raw("\n</div>\n");
  return out.take().str();
}

bool has_next_steps(std::string_view target) {
  // Each prefix is compared with the whole target, query included: "/playlist?list=PLabc" matches,
  // while "/playlist?page=2&list=PLabc" does not, since its list is not the first parameter.
  for (std::string_view prefix : {"/search", "/watch", "/channel", "/playlist?list=PL"})
    if (target.starts_with(prefix)) return true;
  return false;
}

// The links to what a visitor can try next: on the search, watch, channel and platform
// playlist pages, and on any page that the platform failed (`any_page`).
Markup next_steps(Http::Context& context, std::string_view locale, bool any_page = false) {
  const std::string& target = context.request().target();
  if (!any_page && !has_next_steps(target)) return {};
  const std::string* current_page = Users::found(Users::state_of(context).current_page);
  std::string switch_href = "/redirect?referer=";
  // Without a stored current page the link is still written, with an empty referer.
  if (current_page) switch_href += *current_page;
  std::string platform_href{Addresses::kPlatformWebOrigin};
  // The path and query are kept, so "/watch?v=abc" here leads to "/watch?v=abc" at the platform.
  platform_href += target;

  Writer out;
  out.raw("  ");
  out.element("p", {{"style", "margin-bottom: 4px;"}}, translated(locale, "next_steps_error_message"));
  out.raw("\n  <ul>\n");
  out.raw("    <li>\n      ");
  out.element("a", {{"href", target}}, translated(locale, "next_steps_error_message_refresh"));
  // Another instance is found through the switcher, whose stand-in sends nowhere.
  if (!is_stand_in(Addresses::kInstanceSwitcherHost)) {
    // Each of these raw pieces closes the item before it and opens its own, so the list stays
    // balanced when the switcher is left out.
    out.raw("\n    </li>\n    <li>\n      ");
    out.element("a", {{"href", switch_href}}, translated(locale, "Switch Pavona Instance"));
  }
  out.raw("\n    </li>\n    <li>\n      ");
  out.element("a", {{"rel", "noreferrer noopener"}, {"href", platform_href}},
              translated(locale, "next_steps_error_message_go_to_youtube"));
  out.raw("\n    </li>\n  </ul>\n");
  return out.take();
}

const std::string& locale_of(Http::Context& context) { return Users::preferences_of(context).locale; }

// Has to run before the layout is rendered: account_unread reads the response's status to decide
// about the sign-in link.
void start_answer(Http::Context& context, int status) {
  context.response().set_content_type("text/html");
  context.response().set_status(status);
}

std::string message_page(Http::Context& context, int status, const Markup& message, bool steps_anywhere = false) {
  // Read first, so that missing preferences throw while the response is still untouched.
  const std::string& locale = locale_of(context);
  start_answer(context, status);
  register_header(context, locale);
  // error_view joined pieces that were markup already; escaping the result again would show its
  // tags as text.
  const Markup content = Markup::trusted(error_view(message, next_steps(context, locale, steps_anywhere)));
  return render_layout(context, locale, kView, content);
}

// The platform's failure in the visitor's words, with the next steps on any page; the cause's
// details are in the log.
std::string platform_failure_page(Http::Context& context, const PlatformFailureException& failure) {
  Writer out;
  out.element("p", {{"class", "platform-failure"}}, Routing::platform_failure_text(locale_of(context), failure));
  // The failure's own status is used, and the last argument skips the check of the target in
  // next_steps.
  return message_page(context, failure.http_status(), out.take(), true);
}

std::string message_page(Http::Context& context, int status, std::string_view message) {
  // translated_or_text gives Markup, so this calls the overload above and not itself.
  return message_page(context, status, translated_or_text(locale_of(context), message));
}

std::string rfc3339_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(current_time());
  std::tm parts{};
  // Fills the local struct with UTC parts, as the closing Z of the format requires, and shares no
  // static buffer with other threads.
  gmtime_r(&now, &parts);
  char text[32];
  // Time zero gives "1970-01-01T00:00:00Z", 20 characters, which fits the 32 bytes together with
  // its final null.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string crash_page(Http::Context& context, int status, const std::exception& error) {
  const std::string& locale = locale_of(context);
  start_answer(context, status);
  const auto [title, issue_text] = get_issue_template(context, error);
  // Encoded once for both links, so that an ampersand or a hash in the error's message stays
  // inside the parameter.
  const std::string bug_title = Percent::form_encode("[Bug] " + title);
  const std::string target = Json::valid_utf8(context.request().target());

  std::string search_link{Addresses::kIssueListUrl};
  search_link += "?q=is:issue+is:open+" + bug_title;
  std::string switch_link{Addresses::kInstanceSwitcherAddress};
  switch_link += target;
  std::string report_link{Addresses::kNewIssueUrl};
  report_link += "?labels=bug&template=bug_report.md&title=" + bug_title;

  Writer out;
  out.raw("  <div class=\"error_message\">\n    ");
  out.element("h2", {}, translated(locale, "crash_page_you_found_a_bug"));
  out.raw("\n    <br /><br />\n\n    ");
  out.open("p").element("b", {}, translated(locale, "crash_page_before_reporting")).close("p");
  out.raw("\n    <ul>\n      ");
  out.element("li", {}, translated(locale, "crash_page_refresh", target));
  if (!is_stand_in(switch_link)) {
    out.raw("\n      ");
    out.element("li", {}, translated(locale, "crash_page_switch_instance", switch_link));
  }
  if (!is_stand_in(Addresses::kFaqUrl)) {
    out.raw("\n      ");
    out.element("li", {}, translated(locale, "crash_page_read_the_faq", Addresses::kFaqUrl));
  }
  if (!is_stand_in(search_link)) {
    out.raw("\n      ");
    out.element("li", {}, translated(locale, "crash_page_search_issue", search_link));
  }
  out.raw("\n    </ul>\n\n    <br />\n    ");
  if (!is_stand_in(report_link)) out.element("p", {}, translated(locale, "crash_page_report_issue", report_link));
  out.raw("\n\n    ");
  // The template is made of escaped parts already.
  out.element("pre", {{"class", "error-issue-template"}}, Markup::trusted(issue_text));
  out.raw("\n  </div>");

  register_header(context, locale);
  // No next steps are passed, as the list above already tells the visitor what to try.
  const Markup content = Markup::trusted(error_view(out.take(), Markup{}));
  return render_layout(context, locale, kView, content);
}

}  // namespace

// An exception that is no ServerException makes the cast give null and takes the last line, like a
// ServerException whose message is not markup.
Markup error_message(std::string_view locale, const std::exception& error) {
  // Composed by fill_html, every outside part escaped there.
  const auto* own = dynamic_cast<const ServerException*>(&error);
  if (own && own->html_message()) return Markup::trusted(error.what());
  return translated_or_text(locale, error.what());
}

std::string error_template_helper(Http::Context& context, int status, std::string_view message) {
  return message_page(context, status, message);
}

std::string error_template_helper(Http::Context& context, int status, const Markup& message) {
  return message_page(context, status, message);
}

std::string error_template_helper(Http::Context& context, int status, const std::exception& error) {
  // Tested first, so an exception that also matched a type below would still get the platform page
  // with its own status.
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
    return platform_failure_page(context, *failure);
  if (dynamic_cast<const NotFoundException*>(&error) || dynamic_cast<const InfoException*>(&error)) {
    // The message may be the platform's own words, isolated from the page around them.
    Writer message;
    message.element("bdi", {}, error_message(locale_of(context), error));
    return message_page(context, status, message.take());
  }
  return crash_page(context, status, error);
}

std::string failure_page(Http::Context& context, const std::exception& error, int not_found_status) {
  // A PlatformFailureException also leaves here with 500, which platform_failure_page then
  // replaces by the failure's own status.
  int status = 500;
  if (dynamic_cast<const NotFoundException*>(&error)) status = not_found_status;
  return error_template_helper(context, status, error);
}

std::pair<std::string, std::string> get_issue_template(Http::Context& context, const std::exception& error) {
  // The request and the error may carry any bytes; a page is UTF-8.
  const std::string message = Json::valid_utf8(error.what());
  const std::string class_name = exception_class_name(error);
  // Left unescaped because crash_page form-encodes it for the links; the text below takes an
  // escaped copy.
  std::string title = message + " (" + class_name + ")";

  const Statistics::SoftwareInfo software = Statistics::SoftwareInfo::of_build();
  std::string text;
  text += "Title: `" + html_escape(title) + "`\n";
  text += "Date: `" + rfc3339_now() + "`\n";
  text += "Route: `" + html_escape(Json::valid_utf8(context.request().target())) + "`\n";
  // Version and branch come from the build, not from the request or the error, and go in as they
  // are.
  text += "Version: `" + software.version + " @ " + software.branch + "`\n";

  // The report ends in a line feed of its own, which the block's closing line brings.
  std::string report = exception_report(error);
  if (report.ends_with('\n')) report.pop_back();
  // The details tags are escaped together with the report, so the pre block shows them as text to
  // copy instead of folding the report away.
  text += html_escape("\n<details>\n<summary>Backtrace</summary>\n<p>\n   \n```\n" + Json::valid_utf8(report) +
                      "\n```\n</p>\n</details>");
  return {std::move(title), std::move(text)};
}

}  // namespace Pavona::Frontend
