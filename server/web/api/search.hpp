#pragma once
// The JSON API's searches, all "application/json":
//
// GET /api/v1/search?q=...[&page][&sp|type|date|duration|features|sort][&channel][&region]
//   A JSON array of list entries. An empty text answers [] without asking the platform, as
//   does a search over subscriptions; a failed search answers the JSON error with the status
//   search_failure gives it (search_failure.hpp). A query the parameters cannot make (a bad
//   "sp") escapes to the generic error handling.
// GET /api/v1/search/suggestions?q=...[&region]
//   {"query","suggestions":[...]} from the platform's suggestion service, asked with the
//   region of the request, else of the preferences; any failure answers 500 with the JSON
//   error.
// GET /api/v1/hashtag/:hashtag[?page][&region]
//   {"results":[...]}: 60 entries per page, page 1 when "page" is absent or no number; a
//   failure answers as a failed search does.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Search {

Core::Task<std::string> search(Http::Context& ctx);
Core::Task<std::string> suggestions(Http::Context& ctx);
Core::Task<std::string> hashtag(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Search
