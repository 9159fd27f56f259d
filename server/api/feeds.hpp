#pragma once
// The JSON API's lists without an identity, as JSON arrays ("application/json"):
//
// GET /api/v1/trending[?region=R][&type=gaming]
//   The platform's live selection (or its gaming trends) for the region ("US" by default),
//   videos and unreadable entries only, each video once; any failure answers 500 with the
//   JSON error.
// GET /api/v1/popular
//   The server's popular list as channel uploads; 403 with {"error":"Administrator has
//   disabled this endpoint."} when the configuration switches it off.
#include "server/core/task.hpp"
#include "server/extractors/listing_item.hpp"

#include <string>
#include <vector>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Feeds {

Core::Task<std::string> trending(Http::Context& ctx);
Core::Task<std::string> popular(Http::Context& ctx);

// The trending entries of an answer's top-level items, in order: shelves are opened when they
// hold more than 23 entries, or when the answer has no other top-level item, and dropped
// otherwise; only videos and unreadable entries are kept, and a video whose id came earlier
// is left out.
std::vector<ListingItem> trending_entries(std::vector<ListingItem> top_level);

}  // namespace Pavona::Routes::API::V1::Feeds
