/*
 * Keeps the target as one string and cuts path and query out of it at the offset set_target()
 * stores. Views into the request's strings hold only until those strings change.
 */
#include "server/web/http/request.hpp"

namespace Pavona::Http {

std::string_view Request::path() const {
  if (path_end_ == 0) return "/";
  return std::string_view{target_}.substr(0, path_end_);
}

std::string_view Request::query_string() const {
  if (path_end_ >= target_.size()) return {};
  return std::string_view{target_}.substr(path_end_ + 1);
}

Web::QueryParams& Request::query() {
  if (!query_) query_ = Web::QueryParams::parse(query_string());
  return *query_;
}

std::optional<std::string_view> Request::path_param(std::string_view name) const {
  for (const auto& [key, value] : path_params_)
    if (key == name) return std::string_view{value};
  return std::nullopt;
}

void Request::reset() {
  method_.clear();
  target_.clear();
  path_end_ = 0;
  headers_.clear();
  // A connection's next request starts small: a large body's room goes back with it.
  if (body_.capacity() > kKeptBodyCapacity) {
    // clear() would keep the capacity; swapping with an empty string frees it.
    std::string().swap(body_);
  } else {
    body_.clear();
  }
  version_ = 11;
  path_params_.clear();
  // Without this, query() would go on returning the previous request's parameters.
  query_.reset();
}

void Request::set_target(std::string_view target) {
  target_.assign(target);
  // The first "?" ends the path: "/a?b?c" gives path "/a" and query "b?c".
  const std::size_t question = target_.find('?');
  path_end_ = question == std::string::npos ? target_.size() : question;
}

}  // namespace Pavona::Http
