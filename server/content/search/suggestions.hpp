#pragma once
// The platform's search suggestions for a partial query: the request target and the reading of
// the answer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Search {

// The largest answer body the server reads; the service's answers hold a few kilobytes.
inline constexpr std::size_t kMaxSuggestionAnswer = 256 * 1024;

struct Suggestions {
  std::string query;                     // the query as the service echoes it
  std::vector<std::string> suggestions;  // in the service's order
};

// "/complete/search?client=youtube&hl=en&gl=<region>&q=<text>&gs_ri=youtube&ds=yt", the region
// and the text form-encoded (a blank as "+"), so nothing of either leaves its query item.
std::string suggestions_target(std::string_view text, const std::optional<std::string>& region);

// Reads the service's answer: a script call wrapped around a JSON array (the 19 characters of
// the call's name and parenthesis in front, one character behind), or, as the service also
// answers, the bare array (a body beginning with "["). The array's element 0 is the echoed
// query (a string), element 1 an array of entries whose element 0 is the suggestion's text (a
// string); in the wrapped form the last entry of that array is not a suggestion and is
// dropped, in the bare form every entry is one. Throws Json::ParseError, Json::TypeError or
// Json::MissingMember for an answer of another shape, std::length_error for one longer than
// kMaxSuggestionAnswer.
Suggestions read_suggestions(std::string_view body);

}  // namespace Pavona::Search
