#pragma once
// How the JSON API's searches (GET /api/v1/search, /api/v1/hashtag/:hashtag and
// /api/v1/channels/:ucid/search) answer a failed search.
#include "server/base/core/task.hpp"
#include "server/web/http/halt.hpp"

#include <exception>
#include <string>
#include <utility>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1 {

// The JSON error object of a failed search: 404 for a channel search in a channel that does
// not exist, as the search page answers it; 400 for a page whose offset leaves the platform's
// numbers, the request's own mistake, and for an information error (the platform refusing the
// search among them); the platform's failures (502, 504) and the server's (an answer it cannot
// read, 500) as error_answer tells them apart.
std::string search_failure(Http::Context& ctx, const std::exception& error);

// Awaits `step` and gives its result; when it fails, halts the route action with
// search_failure's answer.
template <class T>
Core::Task<T> search_or_error(Http::Context& ctx, Core::Task<T> step) {
  return Http::or_halt(std::move(step), [&ctx](const std::exception& error) { return search_failure(ctx, error); });
}

}  // namespace Pavona::Routes::API::V1
