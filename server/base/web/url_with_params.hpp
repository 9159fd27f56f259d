#pragma once
// Query parameters appended to an address.
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"

#include <string_view>

namespace Pavona::HttpServer::Utils {

// The URL with `params` appended to its query as form data: the old query, "&" when it was not
// empty, then the encoded pairs. An empty `params` still leaves the "&" after a non-empty
// query, and gives a URL without a query an empty one.
Web::Url& add_params_to_url(Web::Url& url, const Web::QueryParams& params);
// The same on `url` split first (Web::Url::split, which never throws).
Web::Url add_params_to_url(std::string_view url, const Web::QueryParams& params);

}  // namespace Pavona::HttpServer::Utils
