/*
 * Splits a query at its raw separators before decoding each part, so an escaped "&" or "=" stays
 * inside its name or value, and joins items back by the reverse steps.
 */
#include "app/platform/query_items.hpp"

#include "lib/percent/percent.hpp"

namespace Nimbrel::Platform {

namespace {

constexpr Percent::ByteSet kQueryKeep = Percent::kUnreserved | Percent::ByteSet("!$'()*,;:@/?");

}  // namespace

std::vector<QueryItem> parseQueryItems(std::string_view query) {
  std::vector<QueryItem> items;
  if (query.empty()) return items;
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    QueryItem item;
    const std::size_t equals = piece.find('=');
    item.name = Percent::decode(piece.substr(0, equals));
    // Only the first "=" separates: "a=b=c" gives the value "b=c".
    if (equals != std::string_view::npos) item.value = Percent::decode(piece.substr(equals + 1));
    items.push_back(std::move(item));
    // The check comes after the push, so the empty piece behind a trailing "&" still becomes an
    // item.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return items;
}

std::string encodeQueryItems(const std::vector<QueryItem>& items) {
  std::string query;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) query += '&';
    Percent::append_encoded(query, items[i].name, kQueryKeep);
    if (items[i].value) {
      query += '=';
      Percent::append_encoded(query, *items[i].value, kQueryKeep);
    }
  }
  return query;
}

std::optional<std::string> firstQueryValue(const std::vector<QueryItem>& items, std::string_view name) {
  // The first match decides: "a&a=1" gives nothing for "a".
  for (const QueryItem& item : items)
    if (item.name == name) return item.value;
  return std::nullopt;
}

}  // namespace Nimbrel::Platform
