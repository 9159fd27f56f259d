#include "server/content/search/suggestions.hpp"

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"

#include <boost/json/value.hpp>

#include <stdexcept>

namespace Pavona::Search {

namespace {

// The length of "window.google.ac.h(", the call the service wraps its array in.
constexpr std::size_t kCallPrefix = 19;

// The service answers the bare array to some clients: a body that begins with "[".
bool is_bare(std::string_view body) {
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && body[start] == '[';
}

// The JSON text inside a wrapped answer: the call around it cut off.
std::string_view inner_text(std::string_view body) {
  if (body.size() <= kCallPrefix) return {};
  return body.substr(kCallPrefix, body.size() - kCallPrefix - 1);
}

}  // namespace

std::string suggestions_target(std::string_view text, const std::optional<std::string>& region) {
  std::string target = "/complete/search?client=youtube&hl=en&gl=";
  if (region) target += Percent::form_encode(*region);
  target.append("&q=").append(Percent::form_encode(text)).append("&gs_ri=youtube&ds=yt");
  return target;
}

Suggestions read_suggestions(std::string_view body) {
  if (body.size() > kMaxSuggestionAnswer) throw std::length_error("Suggestion answer too long");
  const bool bare = is_bare(body);
  const boost::json::value answer = Json::parse(bare ? body : inner_text(body));
  Suggestions read;
  read.query = std::string(Json::as_string(Json::at(answer, 0)));
  const boost::json::array& entries = Json::as_array(Json::at(answer, 1));
  // In the bare form every entry is a suggestion, as the service's answers show; the wrapped
  // form's last entry is none.
  const std::size_t count = bare || entries.empty() ? entries.size() : entries.size() - 1;
  read.suggestions.reserve(count);
  for (std::size_t i = 0; i < count; ++i) read.suggestions.emplace_back(Json::as_string(Json::at(entries[i], 0)));
  return read;
}

}  // namespace Pavona::Search
