/*
 * Turns an exception that escaped a route action into a response body in the form its route's
 * family uses. answer_failure first sorts out the exceptions no family answers, then hands the
 * rest to the page, JSON or media builder, which sets the status itself or through the helper it
 * calls. An empty optional means that nothing was written and the error goes on to the next
 * handler. failure_answer fixes the family in advance, so the router gets a function that needs
 * only the context and the error.
 */
#include "server/routing/failure_answers.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <string_view>

namespace Pavona::Routing {

namespace {

// The failures a visitor is meant to see; any other exception is a fault of the server.
bool answered(const std::exception& error) {
  // The casts match derived classes too, so a new subclass of one of these four is answered
  // without a change here.
  return dynamic_cast<const Http::Refusal*>(&error) || dynamic_cast<const NotFoundException*>(&error) ||
         dynamic_cast<const InfoException*>(&error) || dynamic_cast<const PlatformFailureException*>(&error);
}

std::string page_answer(Http::Context& ctx, const std::exception& error) {
  if (const auto* refusal = dynamic_cast<const Http::Refusal*>(&error))
    return Frontend::error_template_helper(ctx, refusal->status(), std::string_view{refusal->what()});
  return Frontend::failure_page(ctx, error);
}

std::string json_answer(Http::Context& ctx, const std::exception& error) {
  if (const auto* refusal = dynamic_cast<const Http::Refusal*>(&error))
    return error_json_helper(ctx, refusal->status(), std::string_view{refusal->what()});
  // Without preferences in the request state the pointer is null and en-US is used.
  const Users::Preferences* preferences = Users::found(Users::state_of(ctx).preferences);
  const std::string_view locale = preferences ? std::string_view(preferences->locale) : "en-US";
  // The platform's failure is not this server's: the cause in the visitor's words, the detail in
  // the log.
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error))
    return error_json_helper(ctx, *failure, locale);
  if (dynamic_cast<const NotFoundException*>(&error))
    return error_json_helper(ctx, 404, I18n::translate_if_key(locale, error.what()).value_or(error.what()));
  // Through answer_failure only an InfoException comes this far, the other three kinds having
  // returned above.
  return error_json_helper(ctx, 500, error);
}

std::string media_answer(Http::Context& ctx, const std::exception& error) {
  if (const auto* refusal = dynamic_cast<const Http::Refusal*>(&error)) {
    if (*refusal->what() != '\0')
      return Frontend::error_template_helper(ctx, refusal->status(), std::string_view{refusal->what()});
    ctx.response().set_status(refusal->status());
    return {};
  }
  // 500 stands for an InfoException; the tests below replace it for the other two kinds.
  int status = 500;
  if (dynamic_cast<const NotFoundException*>(&error)) status = 404;
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error)) status = failure->http_status();
  ctx.response().set_status(status);
  return {};
}

// The family is a template argument, so each instance is a plain function with no state to keep.
template <RouteFamily family>
std::optional<std::string> answer_of(Http::Context& ctx, const std::exception& error) {
  return answer_failure(family, ctx, error);
}

}  // namespace

std::optional<std::string> answer_failure(RouteFamily family, Http::Context& ctx, const std::exception& error) {
  // Tested before any builder runs, since a status can no longer be changed once the headers are
  // out.
  if (!answered(error) || ctx.response().headers_sent()) return std::nullopt;
  switch (family) {
    case RouteFamily::Page: return page_answer(ctx, error);
    case RouteFamily::Json: return json_answer(ctx, error);
    case RouteFamily::SignedIn:
      if (!dynamic_cast<const Http::Refusal*>(&error)) return std::nullopt;
      return json_answer(ctx, error);
    case RouteFamily::Media: return media_answer(ctx, error);
  }
  return std::nullopt;
}

Http::FailureAnswer failure_answer(RouteFamily family) {
  switch (family) {
    case RouteFamily::Json: return answer_of<RouteFamily::Json>;
    case RouteFamily::SignedIn: return answer_of<RouteFamily::SignedIn>;
    case RouteFamily::Media: return answer_of<RouteFamily::Media>;
    case RouteFamily::Page: break;
  }
  return answer_of<RouteFamily::Page>;
}

}  // namespace Pavona::Routing
