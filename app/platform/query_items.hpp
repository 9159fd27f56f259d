#pragma once
// The query of an address as an ordered list of name/value items, read and written the way
// the application's addresses need: items split at "&", the name ending at the first "=",
// escapes decoded (a "+" stays a "+").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::Platform {

struct QueryItem {
  std::string name;
  // Nothing for an item written without "=" ("a" in "a&b=1"); "" for "a=".
  std::optional<std::string> value;

  bool operator==(const QueryItem&) const = default;
};

// The items of a percent-encoded query, in order, escapes decoded. Every piece between two
// "&" is an item, an empty one too (an item with an empty name and no value), so that
// "a=1&" holds two items; an empty query holds none.
std::vector<QueryItem> parseQueryItems(std::string_view percentEncodedQuery);

// The query text of `items`, in order: each name and value percent-encoded so that reading
// it back with parseQueryItems gives the same items ("&", "=", "+", "#", "%", blanks, control
// and non-ASCII bytes are escaped; letters, digits and "-._~!$'()*,;:@/?" stay).
std::string encodeQueryItems(const std::vector<QueryItem>& items);

// The value of the first item named `name` (exact comparison); nothing when no item has that
// name or the first one has no value.
std::optional<std::string> firstQueryValue(const std::vector<QueryItem>& items, std::string_view name);

}  // namespace Nimbrel::Platform
