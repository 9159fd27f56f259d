#include "app/pages/page_caches.hpp"

namespace Nimbrel::Pages {

SearchResultsCache& SearchResultsCache::shared() {
  static SearchResultsCache cache;
  return cache;
}

}  // namespace Nimbrel::Pages
