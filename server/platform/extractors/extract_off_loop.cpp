#include "server/platform/extractors/extract_off_loop.hpp"

#include "server/base/core/blocking.hpp"

#include <utility>

namespace Pavona {

Core::Task<ExtractedItems> extract_items_off_loop(boost::json::object answer, std::string author_fallback,
                                                  std::string author_id_fallback, Shelves shelves) {
  // The job owns everything it reads; the items it makes (values and shared pointers to
  // immutable values) reach the loop when the awaiting coroutine resumes there. The tree's
  // memory comes from the default resource, which any thread may free.
  auto extract = [answer = std::move(answer), author = std::move(author_fallback),
                  author_id = std::move(author_id_fallback), shelves]() mutable {
    const boost::json::object kept = std::move(answer);
    return shelves == Shelves::Opened ? extract_items_out_of_shelves(kept, author, author_id)
                                      : extract_items(kept, author, author_id);
  };
  ExtractedItems extracted = co_await Core::run_blocking(std::move(extract));
  co_return extracted;
}

}  // namespace Pavona
