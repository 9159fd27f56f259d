#pragma once
// The search results page and the hashtag page: route actions for GET and POST "/search" and
// GET "/hashtag/:hashtag". Both read the request state value "preferences"; the search page also
// "user" (the subscription search).
//
// "/search" reads its parameters from the query of a GET and from the form body of any other
// method. Without text it answers the search home page; a link to the platform typed as the
// text (unescaped, no filter) redirects to the matching local page; otherwise it shows the
// filter form and one page of results with page navigation. A channel that cannot be found
// answers 404, any other failure of the search 500, both as error pages.
//
// "/hashtag/:hashtag" shows 60 entries of the hashtag's feed per page ("page", 1 by default
// and below 1); an empty hashtag answers 400, a failure of the platform 500.
#include "server/base/core/task.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Search {

Core::Task<std::string> search(Http::Context& context);
Core::Task<std::string> hashtag(Http::Context& context);

// The page title of a search for `text`: its first 30 characters without trailing full
// stops and an ellipsis when it is longer, escaped.
std::string search_title(std::string_view text);

}  // namespace Pavona::Routes::Search
