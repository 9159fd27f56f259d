#pragma once
// Recently shown search and playlist pages, kept in memory so that going back to one does not
// ask the local server again: keyed by route and interface language, an entry lives 600
// seconds after it was stored, and at most 20 entries stay, the least recently used leaving
// first. Main thread only.
#include "app/pages/native_page_route.hpp"
#include "app/pages/playlist_import.hpp"
#include "app/translations/app_language.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Nimbrel::Pages {

using Clock = std::function<std::chrono::system_clock::time_point()>;

template <class Route, class Value>
class RecentPageCache {
 public:
  static constexpr std::chrono::seconds kTimeToLive{600};
  static constexpr std::size_t kMaxEntries = 20;

  explicit RecentPageCache(Clock now = [] { return std::chrono::system_clock::now(); }) : now_(std::move(now)) {}

  // The stored value, unless it is older than the time to live (then it is dropped). A hit
  // makes the entry the most recently used.
  std::optional<Value> entry(const Route& route, AppLanguage language) {
    const auto found = find(route, language);
    if (found == entries_.end()) return std::nullopt;
    if (now_() - found->storedAt > kTimeToLive) {
      entries_.erase(found);
      return std::nullopt;
    }
    std::rotate(found, found + 1, entries_.end());
    return entries_.back().value;
  }

  // Stores `value` as the most recently used entry, replacing the route's entry in that
  // language, and drops the least recently used beyond the capacity.
  void store(Value value, const Route& route, AppLanguage language) {
    if (const auto found = find(route, language); found != entries_.end()) entries_.erase(found);
    entries_.push_back({route, language, std::move(value), now_()});
    while (entries_.size() > kMaxEntries) entries_.erase(entries_.begin());
  }

  // Changes the value of an entry in place (age and order unchanged); nothing without one.
  void update(const Route& route, AppLanguage language, const std::function<void(Value&)>& change) {
    if (const auto found = find(route, language); found != entries_.end()) change(found->value);
  }

  // Forgets the route in every language.
  void invalidate(const Route& route) {
    std::erase_if(entries_, [&](const Entry& e) { return e.route == route; });
  }

 private:
  struct Entry {
    Route route;
    AppLanguage language;
    Value value;
    std::chrono::system_clock::time_point storedAt;
  };
  using Entries = std::vector<Entry>;

  typename Entries::iterator find(const Route& route, AppLanguage language) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.language == language && e.route == route; });
  }

  Clock now_;
  // Least recently used first.
  Entries entries_;
};

// A loaded search page: every result so far, the paging state and the chosen kind.
struct SearchPageState {
  std::vector<NativeSearchResult> results;
  std::int64_t nextSearchPage = 1;
  bool canLoadMore = false;
  std::optional<SearchResultKind> filter;
};

class SearchResultsCache : public RecentPageCache<SearchPageRoute, SearchPageState> {
 public:
  using RecentPageCache::RecentPageCache;
  static SearchResultsCache& shared();
  void updateFilter(std::optional<SearchResultKind> filter, const SearchPageRoute& route, AppLanguage language) {
    update(route, language, [&](SearchPageState& state) { state.filter = filter; });
  }
};

class PlaylistPageCache : public RecentPageCache<PlaylistImportRoute, PlaylistImport> {
 public:
  using RecentPageCache::RecentPageCache;
  static PlaylistPageCache& shared();
};

}  // namespace Nimbrel::Pages
