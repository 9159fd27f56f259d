#pragma once
// The list entries of the recorded search answers (the folder named by PLATFORM_FIXTURES, else
// the project's copy), in their order, for the benchmarks of list writers.
#include "lib/json/parse.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <string>
#include <vector>

namespace Bench {

// Every entry `keep` accepts.
template <class Keep>
std::vector<Pavona::ListingItem> recorded_search_entries(Keep keep) {
  std::vector<Pavona::ListingItem> found;
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() != "/youtubei/v1/search" || exchange.response.status != 200) continue;
      for (Pavona::ListingItem& item : Pavona::extract_items(Json::parse_object(exchange.response.body)).items)
        if (keep(item)) found.push_back(std::move(item));
    }
  }
  return found;
}

}  // namespace Bench
