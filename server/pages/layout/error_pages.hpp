#pragma once
// The HTML error pages, inside the page layout. Each form sets the response's Content-Type
// to "text/html" and its status, and returns the page for the handler to answer with.
//
// The message page shows a message and, for the search, watch, channel and platform playlist
// pages and wherever the platform failed, links to next steps (reload, another instance, the
// platform). A message that the translation tables hold as a key is shown translated, as
// markup; so is an error's message composed as markup (ServerException::html_message); any
// other message is outside text and is shown escaped.
//
// The crash page asks the visitor to report the failure and shows the report
// (get_issue_template) ready to paste.
//
// All forms need the request state value "preferences" and throw std::out_of_range without it;
// setting the status of an answer whose headers are gone throws the response's error.
#include "server/pages/kit/html.hpp"
#include "server/web/http/halt.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

std::string error_template_helper(Http::Context& context, int status, std::string_view message);
// A message the page made itself as markup, every outside part of it escaped already.
std::string error_template_helper(Http::Context& context, int status, const Html::Markup& message);
// The message of `error` as the message page shows it: a message composed as markup as it stands,
// any other translated when it is a key (translated_or_text), else escaped.
Html::Markup error_message(std::string_view locale, const std::exception& error);

// A PlatformFailureException gives the message page of its cause (Routing::platform_failure_text)
// with the next steps on any page, and its own status (PlatformFailureException::http_status) in
// place of `status`; an InfoException (the platform's refusal of a question among them) or a
// NotFoundException the message page with its message; any other exception the crash page.
std::string error_template_helper(Http::Context& context, int status, const std::exception& error);

// The error page of a failed step: status `not_found_status` for a NotFoundException, the
// platform's failure as above and 500 for any other error (the exception's form of
// error_template_helper).
std::string failure_page(Http::Context& context, const std::exception& error, int not_found_status = 404);

// Awaits `step` and gives its result; when it fails, halts the page's route action with the
// error page of the failure (failure_page, see server/web/http/halt.hpp). A page handler awaits
// the steps whose failures it answers through this and reads straight on.
template <class T>
Core::Task<T> page_or_error(Http::Context& context, Core::Task<T> step, int not_found_status = 404) {
  return Http::or_halt(std::move(step), [&context, not_found_status](const std::exception& error) {
    return failure_page(context, error, not_found_status);
  });
}

// The issue title ("<message> (<class name>)", unescaped) and the issue text: title, date,
// route and version lines, then the exception's report (exception_report,
// server/base/errors/exception_report.hpp) in a details block, every part taken from the error or
// the request HTML-escaped.
std::pair<std::string, std::string> get_issue_template(Http::Context& context, const std::exception& error);

}  // namespace Pavona::Frontend
