/*
 * Creates the search and playlist caches that callers share, each on its first use.
 */
#include "app/pages/page_caches.hpp"

namespace Nimbrel::Pages {

SearchResultsCache& SearchResultsCache::shared() {
  static SearchResultsCache cache;
  return cache;
}

PlaylistPageCache& PlaylistPageCache::shared() {
  static PlaylistPageCache cache;
  return cache;
}

}  // namespace Nimbrel::Pages
