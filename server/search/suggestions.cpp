#include "server/search/suggestions.hpp"

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"

#include <boost/json/value.hpp>

#include <stdexcept>

namespace Pavona::Search {

namespace {

// The length of "window.google.ac.h(", the call the service wraps its array in.
constexpr std::size_t kCallPrefix = 19;

// The JSON text inside the answer. The service answers the bare array to some clients; a body
// that begins with "[" is taken as it stands, anything else loses the call around it.
std::string_view inner_text(std::string_view body) {
  const std::size_t start = body.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && body[start] == '[') return body;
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
  const boost::json::value answer = Json::parse(inner_text(body));
  Suggestions read;
  read.query = std::string(Json::as_string(Json::at(answer, 0)));
  const boost::json::array& entries = Json::as_array(Json::at(answer, 1));
  if (entries.empty()) return read;
  read.suggestions.reserve(entries.size() - 1);
  for (std::size_t i = 0; i + 1 < entries.size(); ++i)
    read.suggestions.emplace_back(Json::as_string(Json::at(entries[i], 0)));
  return read;
}

}  // namespace Pavona::Search
