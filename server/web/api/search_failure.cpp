/*
 * Maps the exception of a failed search to its JSON error by testing types in order, where the
 * first match wins.
 */
#include "server/web/api/search_failure.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/content/search/processors.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"

#include <string_view>

namespace Pavona::Routes::API::V1 {

std::string search_failure(Http::Context& ctx, const std::exception& error) {
  if (dynamic_cast<const Pavona::Search::ChannelSearchException*>(&error))
    return Routing::error_json_helper(ctx, 404, std::string_view{error.what()});
  // Even with these statuses a PlatformFailureException would keep its own, since error_answer
  // consults the table only for other errors.
  if (dynamic_cast<const ArithmeticOverflow*>(&error) || dynamic_cast<const InfoException*>(&error))
    return error_answer(ctx, error, kAllBadRequest);
  return error_answer(ctx, error);
}

}  // namespace Pavona::Routes::API::V1
