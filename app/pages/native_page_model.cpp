/*
 * Loads one native page and keeps what the view draws, emitting changed as that state moves on.
 * Search and playlist pages run once from phase idle and are stored in their caches, while a
 * channel page goes through a disk read, a server refresh and a save, showing its content at each
 * step. Channel loads share a generation counter, so a run resumed after a wait can tell whether a
 * later one has replaced it. The helpers fail, showChannel and storeSearchPage change state or
 * caches without emitting, so their callers publish afterwards.
 */
#include "app/pages/native_page_model.hpp"

#include "app/api/video_api.hpp"
#include "app/routing/platform_hosts.hpp"

#include <set>

namespace Nimbrel::Pages {

using Platform::Cancellation;
using Platform::CancelledError;
using Platform::Task;

namespace {

// Both ids are optional, so an answer with neither still decodes; resolveLive is where it is
// rejected.
struct ResolvedChannel {
  std::optional<std::string> ucid;
  std::optional<std::string> browseId;
  static ResolvedChannel fromJson(const boost::json::value& value, const std::string& path = {}) {
    const VideoAPI::RecordReader read(value, path);
    return {read.optionalText("ucid"), read.optionalText("browseId")};
  }
};

// The route is taken by value, so the coroutine owns it across the wait and `source` stays valid.
// The cancellation is only referenced and must outlive the task.
Task<std::string> resolveLive(ChannelPageRoute route, AppLanguage language, const Cancellation& cancellation) {
  if (route.channelID && !route.channelID->empty()) co_return *route.channelID;
  const Platform::Url& source = route.sourceURL;
  // Only the path and query of the source link are kept and put on the public web host.
  // "/@name?x=1" keeps both parts whatever host the link came with.
  const std::optional<Platform::Url> link =
      Platform::Url::parse("https://" + std::string(PlatformHosts::kWebHost) + source.path() +
                           (source.query() ? "?" + *source.query() : ""));
  if (!link) throw NativePageError();
  std::vector<Platform::QueryItem> query{{"url", link->string()}};
  const ResolvedChannel resolved =
      co_await VideoAPI::fetch<ResolvedChannel>("api/v1/resolveurl", std::move(query), language, cancellation);
  // ucid wins when both are present; browseId is used only when ucid is absent.
  const std::optional<std::string> id = resolved.ucid ? resolved.ucid : resolved.browseId;
  if (!id || id->empty()) throw NativePageError();
  co_return *id;
}

}  // namespace

ChannelPageAPI ChannelPageAPI::live() {
  return {resolveLive,
          [](std::string id, AppLanguage language, const Cancellation& c) {
            return VideoAPI::fetch<NativeChannel>("api/v1/channels/" + id, {}, language, c);
          },
          [](std::string id, std::optional<std::string> continuation, AppLanguage language, const Cancellation& c) {
            std::vector<Platform::QueryItem> query{{"sort_by", "newest"}};
            // The first page is asked for without a continuation; later pages send the one kept
            // from the page before.
            if (continuation) query.push_back({"continuation", *continuation});
            return VideoAPI::fetch<ChannelVideoPage>("api/v1/channels/" + id + "/videos", std::move(query), language,
                                                     c);
          }};
}

// Rethrows the stored exception to recover its type, so `error` must not be null. The specific
// handlers have to stand before std::exception, which would otherwise catch NativePageError and
// show its English what() text. The empty handlers fall through to the "unavailable" text at the
// end.
std::string describeFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const NativePageError&) {
    return NativePageError::kInvalidChannel;
  } catch (const VideoAPI::APIError& e) {
    return e.errorDescription();
  } catch (const VideoAPI::DecodingError&) {
  } catch (const Platform::HttpError&) {
  } catch (const CancelledError&) {
  } catch (const std::exception& e) {
    return e.what();
  }
  // Transport and format failures read to the user as the server being unavailable.
  return VideoAPI::APIError::unavailable().errorDescription();
}

// Leaves searchFetcher and playlistFetcher empty, which makes search and load use the live server
// calls. A channel page needs channelCache set: loadChannel uses it without a null test, unlike
// the other two caches.
NativePageModel::Dependencies NativePageModel::Dependencies::standard() {
  Dependencies d;
  d.language = currentAppLanguage();
  d.searchCache = &SearchResultsCache::shared();
  d.playlistCache = &PlaylistPageCache::shared();
  d.channelCache = &ChannelPageCache::shared();
  d.channelAPI = ChannelPageAPI::live();
  return d;
}

NativePageModel::NativePageModel(NativePageRoute route, Dependencies dependencies)
    : route_(std::move(route)), deps_(std::move(dependencies)) {
  if (const SearchPageRoute* search = route_.search(); search && deps_.searchCache) {
    if (std::optional<SearchPageState> entry = deps_.searchCache->entry(*search, deps_.language)) {
      searchResults_ = std::move(entry->results);
      nextSearchPage_ = entry->nextSearchPage;
      canLoadMore_ = entry->canLoadMore;
      // Goes through the setter, so the restored filter is also written back to the cache entry.
      setSearchFilter(entry->filter);
      // Phase loaded makes a later load return at once, so a restored page is not fetched again
      // until retry. Channel pages are not restored here; loadChannel reads their disk copy.
      phase_ = Phase::loaded;
    }
  } else if (const PlaylistImportRoute* playlist = route_.playlist(); playlist && deps_.playlistCache) {
    if (std::optional<PlaylistImport> entry = deps_.playlistCache->entry(*playlist, deps_.language)) {
      playlist_ = std::move(*entry);
      phase_ = Phase::loaded;
    }
  }
}

// Filters a copy and leaves searchResults_ whole, so changing the filter needs no new request and
// paging still compares against the full list.
std::vector<NativeSearchResult> NativePageModel::filteredSearchResults() const {
  std::vector<NativeSearchResult> shown;
  for (const NativeSearchResult& result : searchResults_) {
    const bool known = result.type == "video" || result.type == "channel" || result.type == "playlist";
    if (known && (!searchFilter_ || result.type == rawValue(*searchFilter_))) shown.push_back(result);
  }
  return shown;
}

void NativePageModel::setSearchFilter(std::optional<SearchResultKind> filter) {
  searchFilter_ = filter;
  // Saving the choice with the cached page lets the constructor bring it back when the same search
  // is opened again.
  if (const SearchPageRoute* search = route_.search(); search && deps_.searchCache)
    deps_.searchCache->updateFilter(filter, *search, deps_.language);
  publish();
}

void NativePageModel::fail(std::string message) {
  phase_ = Phase::failed;
  failureMessage_ = std::move(message);
}

void NativePageModel::storeSearchPage() {
  if (const SearchPageRoute* search = route_.search(); search && deps_.searchCache)
    deps_.searchCache->store({searchResults_, nextSearchPage_, canLoadMore_, searchFilter_}, *search, deps_.language);
}

// Takes the page by value, so a caller may pass one derived from cachedChannel_ itself. The fields
// are read before the move, which leaves `page` unusable.
void NativePageModel::showChannel(CachedChannelPage page) {
  channel_ = page.channel;
  canLoadMore_ = !page.historyComplete;
  cachedChannel_ = std::move(page);
  phase_ = Phase::loaded;
}

// Needs a search route, since route_.search() is dereferenced untested. A searchFetcher in the
// dependencies replaces the server call.
Task<std::vector<NativeSearchResult>> NativePageModel::search(std::int64_t page, const Cancellation& cancellation) {
  const std::string query = route_.search()->query;
  if (deps_.searchFetcher) co_return co_await deps_.searchFetcher(query, page, cancellation);
  std::vector<Platform::QueryItem> items{{"q", query}, {"page", std::to_string(page)}};
  co_return co_await VideoAPI::fetch<std::vector<NativeSearchResult>>("api/v1/search", std::move(items),
                                                                      currentAppLanguage(), cancellation);
}

Task<void> NativePageModel::load(bool serviceReady, std::shared_ptr<Cancellation> cancellation) {
  if (route_.channel()) {
    co_await loadChannel(serviceReady, cancellation);
    co_return;
  }
  // Only an idle page starts loading, so a run caused by a readiness change does nothing on a page
  // that is loading, loaded or failed. Channel pages skip this test because they must react to
  // readiness.
  if (phase_ != Phase::idle) co_return;
  phase_ = Phase::loading;
  publish();
  std::exception_ptr error;
  try {
    if (const SearchPageRoute* searchRoute = route_.search()) {
      const std::int64_t page = searchRoute->page;
      std::vector<NativeSearchResult> results = co_await search(page, *cancellation);
      searchResults_ = std::move(results);
      nextSearchPage_ = page + 1;
      // An empty first page means there is nothing further to ask for.
      canLoadMore_ = !searchResults_.empty();
      storeSearchPage();
    } else {
      const PlaylistImportRoute listRoute = *route_.playlist();
      PlaylistImport playlist;
      if (deps_.playlistFetcher) {
        playlist = co_await deps_.playlistFetcher(listRoute, *cancellation);
      } else {
        playlist = co_await PlaylistImportAPI::fetch(listRoute, *cancellation);
      }
      // Stored before the move below empties the local value.
      if (deps_.playlistCache) deps_.playlistCache->store(playlist, listRoute, deps_.language);
      playlist_ = std::move(playlist);
    }
    phase_ = Phase::loaded;
  } catch (const CancelledError&) {
    // Cancelling is not a failure: returning to idle lets the next load start over.
    phase_ = Phase::idle;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) fail(describeFailure(error));
  publish();
}

Task<void> NativePageModel::loadChannel(bool serviceReady, std::shared_ptr<Cancellation> cancellation) {
  const ChannelPageRoute route = *route_.channel();
  // Raising the counter makes current() false in each earlier run, which then stops at its next
  // check.
  const std::uint64_t generation = ++channelLoadGeneration_;
  const auto current = [this, generation] { return generation == channelLoadGeneration_; };
  // An overtaken run leaves this flag alone when it stops, so the new run clears it.
  refreshingChannel_ = false;
  // A channel already on screen stays there; the loading phase is only for a page with nothing to
  // show.
  if (!channel_) phase_ = Phase::loading;
  publish();

  // The disk copy is read once per model. The flag is set only after a read that was neither
  // cancelled nor overtaken, so an interrupted read is repeated by the next load.
  if (!readChannelCache_) {
    std::optional<CachedChannelPage> stored;
    bool readable = true;
    try {
      stored = co_await deps_.channelCache->readAsync(route, deps_.language);
    } catch (...) {
      readable = false;
    }
    if (readable && cancellation->isCancelled()) {
      // Goes back to idle only if no later run owns the state and no channel is shown.
      if (current() && !channel_) {
        phase_ = Phase::idle;
        publish();
      }
      co_return;
    }
    if (cancellation->isCancelled() || !current()) co_return;
    // A page on disk that cannot be read is not shown; the refresh's save reports it.
    readChannelCache_ = true;
    if (stored) {
      showChannel(std::move(*stored));
      publish();
    }
  }
  if (cancellation->isCancelled() || !current()) co_return;
  // Without the services the disk copy is the best available: it stays with a notice, and only a
  // page with no copy fails.
  if (!serviceReady) {
    if (channel_) {
      channelNotice_ = kDiskNotice;
    } else {
      fail(kNoDiskCopy);
    }
    publish();
    co_return;
  }
  // After one completed refresh, further readiness changes do not fetch again; retry clears the
  // flag.
  if (refreshedChannel_) co_return;
  refreshingChannel_ = true;
  channelNotice_.reset();
  publish();

  std::exception_ptr error;
  NativeChannel fresh;
  try {
    std::string id;
    if (cachedChannel_) {
      // A cached page already knows its channel id, which saves the resolve call.
      id = cachedChannel_->channel.authorId;
    } else {
      id = co_await deps_.channelAPI.resolve(route, deps_.language, *cancellation);
    }
    cancellation->check();
    fresh = co_await deps_.channelAPI.channel(id, deps_.language, *cancellation);
    cancellation->check();
    if (!current()) co_return;
    // An answer for another channel must not be shown or saved under this route.
    if (fresh.authorId != id) throw NativePageError();
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // A cancelled or overtaken run reports no error. It clears the refreshing flag only while it
    // is still current, because otherwise the flag belongs to the later run.
    if (cancellation->isCancelled() || !current()) {
      if (current()) {
        refreshingChannel_ = false;
        publish();
      }
      co_return;
    }
    // With a channel on screen the failure becomes a notice and the content stays; otherwise the
    // whole page fails.
    if (channel_) {
      channelNotice_ = kRefreshFailed;
    } else {
      fail(describeFailure(error));
    }
    refreshingChannel_ = false;
    publish();
    co_return;
  }

  // The fresh channel is shown before the save, so the display does not wait for the disk. An
  // existing page is updated through refreshing(), and a first one is built from the answer alone.
  showChannel(cachedChannel_ ? cachedChannel_->refreshing(fresh) : CachedChannelPage::first(fresh, deps_.language));
  publish();
  std::optional<CachedChannelPage> saved;
  try {
    saved = co_await deps_.channelCache->saveRefreshedChannelAsync(fresh, route, deps_.language);
  } catch (...) {
  }
  if (saved) {
    if (cancellation->isCancelled() || !current()) {
      // refreshedChannel_ stays false here, so the next load refreshes again.
      if (current()) refreshingChannel_ = false;
    } else {
      // The page returned by the save replaces the one shown a moment ago, so memory matches what
      // was saved.
      showChannel(std::move(*saved));
      refreshedChannel_ = true;
      refreshingChannel_ = false;
    }
  } else if (cancellation->isCancelled()) {
    if (current()) refreshingChannel_ = false;
  } else {
    channelNotice_ = kSaveFailed;
    // A failed save still counts as refreshed, since the fetched channel is already on screen;
    // only the notice tells of the missing copy.
    refreshedChannel_ = true;
    if (current()) refreshingChannel_ = false;
  }
  publish();
}

void NativePageModel::retry(bool serviceReady) {
  if (const SearchPageRoute* search = route_.search()) {
    if (deps_.searchCache) deps_.searchCache->invalidate(*search);
    // The phase must be idle before load is spawned below, or load would return without doing
    // anything.
    phase_ = Phase::idle;
  } else if (const PlaylistImportRoute* playlist = route_.playlist()) {
    if (deps_.playlistCache) deps_.playlistCache->invalidate(*playlist);
    phase_ = Phase::idle;
  }
  // Lets loadChannel fetch again. The channel on screen and the disk copy are kept, so a failed
  // retry still has content to show.
  refreshedChannel_ = false;
  if (!channel_) phase_ = Phase::idle;
  publish();
  tasks_.spawn([this, serviceReady](std::shared_ptr<Cancellation> c) { return load(serviceReady, std::move(c)); });
}

void NativePageModel::loadMoreSearchResults() {
  if (!route_.search() || loadingMore_ || !canLoadMore_) return;
  // Set before the task is spawned, so a second call made before it finishes returns at the guard
  // above.
  loadingMore_ = true;
  publish();
  tasks_.spawn([this](std::shared_ptr<Cancellation> c) { return loadMoreSearch(std::move(c)); });
}

Task<void> NativePageModel::loadMoreSearch(std::shared_ptr<Cancellation> cancellation) {
  std::vector<NativeSearchResult> results;
  std::exception_ptr error;
  try {
    results = co_await search(nextSearchPage_, *cancellation);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    // Unlike a channel's failed paging, this moves the whole page to phase failed; the results
    // already held are not cleared.
    fail(describeFailure(error));
    loadingMore_ = false;
    publish();
    co_return;
  }
  // Holds the ids of earlier pages only. If "a" is already listed and the new page brings "a" and
  // "b", just "b" is appended.
  std::set<std::string> known;
  for (const NativeSearchResult& result : searchResults_) known.insert(result.id());
  bool added = false;
  for (NativeSearchResult& result : results) {
    if (known.contains(result.id())) continue;
    searchResults_.push_back(std::move(result));
    added = true;
  }
  nextSearchPage_ += 1;
  // A page made up only of repeats ends the paging, as an empty one does; otherwise a server
  // repeating its last page would be asked again and again.
  canLoadMore_ = !results.empty() && added;
  storeSearchPage();
  loadingMore_ = false;
  publish();
}

Task<void> NativePageModel::loadMoreChannelVideos(std::shared_ptr<Cancellation> cancellation) {
  // Waiting for a refresh to finish keeps the two from changing the same cached page at once.
  if (!route_.channel() || !cachedChannel_ || loadingMore_ || refreshingChannel_ || !canLoadMore_) co_return;
  const ChannelPageRoute route = *route_.channel();
  // A copy, because cachedChannel_ may be replaced during the waits. The new videos are then
  // appended to the very page whose continuation was sent.
  const CachedChannelPage taken = *cachedChannel_;
  loadingMore_ = true;
  publish();
  std::optional<ChannelVideoPage> more;
  try {
    more = co_await deps_.channelAPI.videos(taken.channel.authorId, taken.continuation, deps_.language, *cancellation);
  } catch (...) {
  }
  if (!more || cancellation->isCancelled()) {
    // Cancelling is silent; only a real failure sets the notice, and the videos already shown
    // remain.
    if (!more && !cancellation->isCancelled()) channelNotice_ = kRefreshFailed;
    loadingMore_ = false;
    publish();
    co_return;
  }
  // Shown before saving, as in loadChannel, so a failed save costs only the disk copy and not the
  // new videos on screen.
  showChannel(taken.appending(*more));
  channelNotice_.reset();
  publish();
  std::optional<CachedChannelPage> saved;
  try {
    saved = co_await deps_.channelCache->saveAppendedVideosAsync(*more, taken, route);
  } catch (...) {
  }
  if (!cancellation->isCancelled()) {
    if (saved) {
      showChannel(std::move(*saved));
    } else {
      channelNotice_ = kSaveFailed;
    }
  }
  // Cleared even after a cancelled save, or no further page could be requested.
  loadingMore_ = false;
  publish();
}

}  // namespace Nimbrel::Pages
