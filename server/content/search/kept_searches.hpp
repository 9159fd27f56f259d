#pragma once
// Answers of the platform's search, kept for a short while per text, filters, page and region,
// so that a search asked for again soon is answered without the platform. Nothing is kept
// until the window is set (set_window); the start-up builds the server's one and hands it to
// the searches through the services.
#include "server/base/core/kept_map.hpp"
#include "server/base/records/time.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pavona::Search {

// A class rather than an alias of the map, so that the services can name it without this header.
class KeptSearches : public Core::KeptMap<std::shared_ptr<const std::vector<ListingItem>>, Time> {
 public:
  // 512 searches at most.
  KeptSearches() : KeptMap(512) {}
};

// The trending selections (trending.hpp), kept the same way per selection and region.
class KeptTrending : public Core::KeptMap<std::shared_ptr<const std::vector<ListingItem>>, Time> {
 public:
  // Two selections in a few dozen regions: 128 at most.
  KeptTrending() : KeptMap(128) {}
};

// The key of one search: its text, its filters and page as the platform's parameters, and its
// region.
std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region);

}  // namespace Pavona::Search
