/*
 * Tells whether a handler acts on a request by trying the entries until one fits both method and
 * path.
 */
#include "server/web/http/route_list.hpp"

#include "server/base/web/iequals.hpp"

#include <algorithm>

namespace Pavona::Http {

namespace {

// Changes ASCII letters only, whatever the locale.
std::string to_lower(std::string_view text) {
  std::string out{text};
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out{text};
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

void RouteList::add(std::string_view method, const std::vector<std::string>& patterns) {
  // An Exact list stores upper case: an entry added as "get" matches "GET" but not a request sent
  // as "get".
  const std::string stored = mode_ == MethodMatch::LowerCase ? to_lower(method) : to_upper(method);
  for (const std::string& pattern : patterns) entries_.push_back({stored, PathPattern{pattern}});
}

bool RouteList::matches(std::string_view method, std::string_view path) const {
  // A pattern refuses a non-empty path without a leading "/", so blanks are replaced first.
  if (blank(path)) path = "/";
  for (const Entry& entry : entries_) {
    const bool same_method =
        mode_ == MethodMatch::LowerCase ? Web::iequals(entry.method, method) : entry.method == method;
    if (same_method && entry.pattern.matches(path)) return true;
  }
  return false;
}

bool RouteList::applies(std::string_view method, std::string_view path) const {
  // With no entries, an Only list applies to no request and an Exclude list to every one (false ==
  // false).
  return matches(method, path) == (kind_ == Kind::Only);
}

}  // namespace Pavona::Http
