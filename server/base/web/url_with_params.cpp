/*
 * Joins encoded parameters to a URL's query in place; the overload for text splits it, then passes
 * the result through the same function, so both build the query alike.
 */
#include "server/base/web/url_with_params.hpp"

#include <string>
#include <utility>

namespace Pavona::HttpServer::Utils {

Web::Url& add_params_to_url(Web::Url& url, const Web::QueryParams& params) {
  std::string query = url.query.value_or(std::string());
  if (!query.empty()) query.push_back('&');
  query += params.to_string();
  url.query = std::move(query);
  return url;
}

Web::Url add_params_to_url(std::string_view url, const Web::QueryParams& params) {
  Web::Url parsed = Web::Url::split(url);
  add_params_to_url(parsed, params);
  return parsed;
}

}  // namespace Pavona::HttpServer::Utils
