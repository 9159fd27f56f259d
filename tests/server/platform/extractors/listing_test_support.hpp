#pragma once
// Reading parse results in tests.
#include "server/platform/extractors/listing_item.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace TestSupport {

// A copy of the listing item of a result, which must be a T (a gtest failure otherwise, and a
// default T).
template <class T>
T item_as(const Pavona::ParseResult& result) {
  const T kNone{};
  const auto* item = std::get_if<Pavona::ListingItem>(&result);
  if (!item) {
    ADD_FAILURE() << "no listing item";
    return kNone;
  }
  if (const auto* problem = std::get_if<Pavona::ProblematicTimelineItem>(item)) {
    ADD_FAILURE() << "placeholder: " << problem->message();
    return kNone;
  }
  const T* found = std::get_if<T>(item);
  if (!found) {
    ADD_FAILURE() << "a listing item of another kind (index " << item->index() << ")";
    return kNone;
  }
  return *found;
}

// The message of the placeholder a result holds, or nothing when it holds none.
inline std::optional<std::string> placeholder_message(const Pavona::ParseResult& result) {
  const auto* item = std::get_if<Pavona::ListingItem>(&result);
  if (!item) return std::nullopt;
  const auto* problem = std::get_if<Pavona::ProblematicTimelineItem>(item);
  if (!problem) return std::nullopt;
  return problem->message();
}

inline bool is_nothing(const Pavona::ParseResult& result) { return std::holds_alternative<std::monostate>(result); }

}  // namespace TestSupport
