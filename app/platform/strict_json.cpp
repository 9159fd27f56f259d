/*
 * Decodes JSON within size and depth limits and refuses repeated member names. The parsed tree
 * cannot show a repeat, so the text is scanned for the members each object declares, and those
 * counts are compared with the tree's object sizes. Both lists follow the order in which objects
 * open, and the scan relies on the parser having accepted the text first.
 */
#include "app/platform/strict_json.hpp"

#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace Nimbrel::Platform {

namespace {

// Counts the members each object of the text declares, in document order, by a scan that
// knows strings and escapes; the parsed tree must hold as many, or a name was repeated.
void countMembers(std::string_view text, std::vector<std::size_t>& counts) {
  std::vector<std::size_t> open;  // indexes into counts, -1 for arrays
  bool inString = false;
  bool expectKey = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        // In {"a":"b"}, "a" is counted and clears expectKey, so "b" is taken as a value.
        if (expectKey && !open.empty() && open.back() != static_cast<std::size_t>(-1)) ++counts[open.back()];
        expectKey = false;
        inString = true;
        break;
      case '{':
        open.push_back(counts.size());
        counts.push_back(0);
        expectKey = true;
        break;
      case '[':
        open.push_back(static_cast<std::size_t>(-1));
        expectKey = false;
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        expectKey = false;
        break;
      case ',': expectKey = !open.empty() && open.back() != static_cast<std::size_t>(-1); break;
      default: break;
    }
  }
}

// Counts nested containers, not values: a bare scalar is 0, [] is 1 and {"a":[1]} is 2.
std::size_t depthOf(const boost::json::value& value) {
  std::size_t deepest = 0;
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) deepest = std::max(deepest, depthOf(member.value()));
    return deepest + 1;
  }
  if (const auto* array = value.if_array()) {
    for (const auto& element : *array) deepest = std::max(deepest, depthOf(element));
    return deepest + 1;
  }
  return 0;
}

void collectSizes(const boost::json::value& value, std::vector<std::size_t>& sizes) {
  if (const auto* object = value.if_object()) {
    // Recorded before the members are visited, to match countMembers(), which adds an object's
    // count at its opening brace.
    sizes.push_back(object->size());
    for (const auto& member : *object) collectSizes(member.value(), sizes);
  } else if (const auto* array = value.if_array()) {
    for (const auto& element : *array) collectSizes(element, sizes);
  }
}

}  // namespace

boost::json::value decodeJson(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes)
    throw JsonDecodeError("JSON: the text is larger than " + std::to_string(limits.maxBytes) + " bytes");
  boost::json::value value;
  try {
    value = Json::parse(text);
  } catch (const Json::Error& e) {
    throw JsonDecodeError(std::string("JSON: ") + e.what());
  }
  if (depthOf(value) > limits.maxDepth)
    throw JsonDecodeError("JSON: nested deeper than " + std::to_string(limits.maxDepth));
  std::vector<std::size_t> declared;
  countMembers(text, declared);
  std::vector<std::size_t> parsed;
  collectSizes(value, parsed);
  // {"a":1,"a":2} declares 2 members but its object in the tree holds 1, so the lists differ.
  if (declared != parsed) throw JsonDecodeError("JSON: an object repeats a member name");
  return value;
}

}  // namespace Nimbrel::Platform
