#pragma once
// Answers of the platform's search, kept for a short while per text, filters, page and region,
// so that a search asked for again soon is answered without the platform. Nothing is kept
// until keep_answers sets the window.
#include "server/base/core/windowed_map.hpp"
#include "server/base/records/time.hpp"
#include "server/platform/extractors/listing_item.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Pavona::Search {

using KeptSearches = Core::WindowedMap<std::shared_ptr<const std::vector<ListingItem>>, Time>;

// The server's kept answers: 512 searches at most.
KeptSearches& KEPT_SEARCHES();

// The key of one search: its text, its filters and page as the platform's parameters, and its
// region.
std::string search_key(const std::string& text, const std::string& params, const std::optional<std::string>& region);

// Keeps the platform's search answers for `window` (Processors::regular); zero keeps none.
void keep_answers(Core::Duration window);

}  // namespace Pavona::Search
