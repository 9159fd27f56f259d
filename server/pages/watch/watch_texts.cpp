/*
 * Turns text from the query and from the platform's headers into values the watch code can use: a
 * number or nothing, a reduced id, a local path. The functions keep no state.
 */
#include "server/pages/watch/watch_texts.hpp"

#include "server/base/web/url.hpp"

#include <charconv>

namespace Pavona::Frontend::WatchPage {

std::optional<std::int32_t> parse_index(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // `from_chars` accepts a leading "-" but not a "+", so the plus is taken off here.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12x" stops before the end and "3000000000" does not fit in 32 bits; both give no value.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string clean_playlist_id(std::string_view list) {
  std::string id;
  for (char c : list)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
  return id;
}

std::string local_target(std::string_view location) {
  std::string target = Web::Url::split(location).request_target();
  std::size_t slashes = 0;
  while (slashes < target.size() && (target[slashes] == '/' || target[slashes] == '\\')) ++slashes;
  // Browsers read "//name" as another host, so "/\/watch?v=a" has to become "/watch?v=a".
  return "/" + target.substr(slashes);
}

}  // namespace Pavona::Frontend::WatchPage
