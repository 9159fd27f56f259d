/*
 * Converts filters to and from the platform's search parameter. The outer message holds the sort,
 * the paging offset and, under field 2, an inner message with date, type, duration and one field
 * per feature. Writing fills a JSON object whose keys name field and wire type and hands it to the
 * token encoder. Reading decodes the token and looks fields up by number and wire type, leaving
 * absent ones at their defaults.
 */
#include "server/content/search/filters.hpp"

#include "lib/quillon/any.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/token.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <limits>

namespace Pavona::Search {

namespace {

using Quillon::Any;
using Quillon::TaggedMap;

// The fields of the inner message in the order they are written.
std::vector<const FeatureInfo*> features_by_field() {
  // The pointers refer to rows of the static table, so they stay valid after this function
  // returns. Sorting is needed because bit order differs from field order: Live comes first in the
  // table but has field 8, behind HD with 4.
  std::vector<const FeatureInfo*> ordered;
  for (const FeatureInfo& info : feature_table()) ordered.push_back(&info);
  std::sort(ordered.begin(), ordered.end(),
            [](const FeatureInfo* a, const FeatureInfo* b) { return a->platform_field < b->platform_field; });
  return ordered;
}

std::string key(std::int32_t field, std::string_view type) { return std::to_string(field) + ":" + std::string(type); }

// The first entry of a decoded message with this field number whose type is one of the
// names of one wire type; decoded keys read "field:position:type".
const Any* find_field(const TaggedMap& message, std::int32_t field, bool length_delimited) {
  // The colon belongs to the prefix: without it, a search for field 1 would also match keys of
  // fields such as 14 or 15.
  const std::string prefix = std::to_string(field) + ":";
  for (const auto& [name, value] : message) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view type = std::string_view(name).substr(name.rfind(':') + 1);
    const bool is_length_delimited = type == "embedded" || type == "base64" || type == "string" || type == "bytes";
    const bool is_varint = type == "varint";
    // An entry with the right number but the wrong wire type is passed over and the search goes
    // on, so it counts as absent.
    if (length_delimited ? is_length_delimited : is_varint) return &value;
  }
  return nullptr;
}

std::optional<std::int32_t> varint(const TaggedMap& message, std::int32_t field) {
  const Any* value = find_field(message, field, false);
  if (!value) return std::nullopt;
  const std::int64_t number = value->as_int64();
  // The check must come before the cast, which would otherwise wrap a large number into a small
  // one that might look like a valid member.
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
    throw Quillon::OverflowError("Arithmetic overflow");
  return static_cast<std::int32_t>(number);
}

template <class Enum>
Enum member_or_zero(std::optional<std::int32_t> value, std::int32_t highest) {
  // Works only for enumerations without gaps from 0 to the highest member. With 5 as the highest,
  // 4 is cast to its member, while 6, -1 or an absent field give the zero member.
  if (!value || *value < 0 || *value > highest) return Enum{};
  return static_cast<Enum>(*value);
}

// The filter message inside the outer one; an empty field is a message without fields.
const TaggedMap* inner_message(const TaggedMap& outer) {
  const Any* inner = find_field(outer, 2, true);
  if (!inner) return nullptr;
  // The caller treats the null result like a missing field and keeps the defaults, so this test
  // has to come before the one that throws for anything but a map.
  if (inner->is_string() && inner->as_string().empty()) return nullptr;
  if (!inner->is_map()) {
    throw Quillon::TypeError("The search filter field holds " + std::string(inner->kind_name()) + ", not a message");
  }
  return &inner->as_map();
}

}  // namespace

std::string Filters::to_platform_params(std::int32_t page) const {
  boost::json::object inner;
  // Fields 1 to 3 go in before the features, whose numbers start at 4, so the inner fields are
  // inserted in ascending order.
  if (date != Date::None) inner[key(1, "varint")] = static_cast<std::int32_t>(date);
  if (type != Type::All) inner[key(2, "varint")] = static_cast<std::int32_t>(type);
  if (duration != Duration::None) inner[key(3, "varint")] = static_cast<std::int32_t>(duration);
  for (const FeatureInfo* info : features_by_field()) {
    if (has_feature(features, info->flag)) inner[key(info->platform_field, "varint")] = 1;
  }

  boost::json::object outer;
  if (!inner.empty()) outer["2:embedded"] = std::move(inner);
  if (sort != Sort::Relevance) outer["1:varint"] = static_cast<std::int32_t>(sort);
  // Twenty results per page: page 2 gives 20 and page 3 gives 40, while page 1 and anything below
  // it write no offset. Widening to 64 bits before the arithmetic keeps the product from
  // overflowing for large pages.
  if (page > 1) outer["9:varint"] = (static_cast<std::int64_t>(page) - 1) * 20;
  outer["30:varint"] = 1;
  return Quillon::encode_token(outer);
}

Filters Filters::from_platform_params(std::string_view params) {
  const Any decoded = Quillon::decode_token(params);
  const TaggedMap& outer = decoded.as_map();
  Filters filters;
  if (const TaggedMap* inner = inner_message(outer)) {
    filters.date = member_or_zero<Date>(varint(*inner, 1), 5);
    filters.type = member_or_zero<Type>(varint(*inner, 2), 5);
    filters.duration = member_or_zero<Duration>(varint(*inner, 3), 3);
    for (const FeatureInfo& info : feature_table()) {
      // A feature counts only when its field holds exactly 1; an absent field compares unequal,
      // and other values leave the flag unset.
      if (varint(*inner, info.platform_field) == 1) filters.features |= info.flag;
    }
  }
  const std::optional<std::int32_t> sort = varint(outer, 1);
  // The sort numbers have a gap between 0 and 3, so member_or_zero() would let 1 and 2 through as
  // values that are no member.
  filters.sort = sort == 3 ? Sort::Views : Sort::Relevance;
  return filters;
}

}  // namespace Pavona::Search
