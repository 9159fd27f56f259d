#pragma once
// extract_items and extract_items_out_of_shelves on the blocking pool: a search or channel
// answer of hundreds of KB takes milliseconds to read, which the loop's other requests would
// wait for. The answer moves into the job and is freed there.
#include "server/base/core/task.hpp"
#include "server/platform/extractors/extract_items.hpp"

#include <boost/json/object.hpp>

#include <string>

namespace Pavona {

// Whether shelves stay items (extract_items) or are opened in their place
// (extract_items_out_of_shelves).
enum class Shelves { Kept, Opened };

// Raises what the extraction raises, in the awaiting coroutine.
Core::Task<ExtractedItems> extract_items_off_loop(boost::json::object answer, std::string author_fallback = {},
                                                  std::string author_id_fallback = {}, Shelves shelves = Shelves::Kept);

}  // namespace Pavona
