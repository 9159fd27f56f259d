#pragma once
// The state and the loading of one native page (search results, a channel, or a playlist or
// mix), drawn by the native page view. Search and playlist pages come back from the recent-
// page caches at once; a channel page is shown from its disk copy first and refreshed from
// the local server when the services are ready, keeping the copy on screen (with a notice)
// when the refresh fails. Every wait checks that its load is still current: a load overtaken
// by a later one, or cancelled, never shows its result. Main thread only.
#include "app/pages/channel_page_cache.hpp"
#include "app/pages/page_caches.hpp"
#include "app/pages/playlist_import.hpp"
#include "app/platform/main_loop_task.hpp"

#include <sigc++/signal.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Nimbrel::Pages {

// A channel link the server cannot name a channel for, or an answer for another channel.
class NativePageError : public std::runtime_error {
 public:
  NativePageError() : std::runtime_error("This channel could not be recognized.") {}
  // The user text (untranslated source).
  static constexpr const char* kInvalidChannel = "无法识别这个频道。";
};

// The three server calls of a channel page.
struct ChannelPageAPI {
  std::function<Platform::Task<std::string>(ChannelPageRoute, AppLanguage, const Platform::Cancellation&)> resolve;
  std::function<Platform::Task<NativeChannel>(std::string, AppLanguage, const Platform::Cancellation&)> channel;
  std::function<Platform::Task<ChannelVideoPage>(std::string, std::optional<std::string>, AppLanguage,
                                                 const Platform::Cancellation&)>
      videos;

  // Through the local server's JSON client; a link without an id is resolved as the link of
  // the platform's public web host.
  static ChannelPageAPI live();
};

// The user text of a failure (untranslated source text; the view translates it).
std::string describeFailure(const std::exception_ptr& error);

class NativePageModel {
 public:
  enum class Phase { idle, loading, loaded, failed };

  struct Dependencies {
    AppLanguage language = AppLanguage::zhHans;
    SearchResultsCache* searchCache = nullptr;
    PlaylistPageCache* playlistCache = nullptr;
    ChannelPageCache* channelCache = nullptr;
    ChannelPageAPI channelAPI;
    std::function<Platform::Task<std::vector<NativeSearchResult>>(std::string query, std::int64_t page,
                                                                  const Platform::Cancellation&)>
        searchFetcher;
    std::function<Platform::Task<PlaylistImport>(PlaylistImportRoute, const Platform::Cancellation&)> playlistFetcher;

    // The application's: the current interface language, the shared caches, the live server.
    static Dependencies standard();
  };

  // Restores a search or playlist page from its cache entry, in phase loaded.
  NativePageModel(NativePageRoute route, Dependencies dependencies);
  NativePageModel(const NativePageModel&) = delete;
  NativePageModel& operator=(const NativePageModel&) = delete;

  // Emitted after any published field changed.
  sigc::signal<void()> changed;

  const NativePageRoute& route() const { return route_; }
  Phase phase() const { return phase_; }
  const std::string& failureMessage() const { return failureMessage_; }
  const std::vector<NativeSearchResult>& searchResults() const { return searchResults_; }
  const std::optional<SearchResultKind>& searchFilter() const { return searchFilter_; }
  const std::optional<NativeChannel>& channel() const { return channel_; }
  const std::optional<PlaylistImport>& playlist() const { return playlist_; }
  bool loadingMore() const { return loadingMore_; }
  bool canLoadMore() const { return canLoadMore_; }
  bool refreshingChannel() const { return refreshingChannel_; }
  const std::optional<std::string>& channelNotice() const { return channelNotice_; }
  std::int64_t nextSearchPage() const { return nextSearchPage_; }
  AppLanguage language() const { return deps_.language; }

  // The search results drawn: only the three known kinds, and of those only the filter's.
  std::vector<NativeSearchResult> filteredSearchResults() const;

  // Loads the page; the view runs it when the page is shown and again (cancelling the last
  // run) whenever the services' readiness changes.
  Platform::Task<void> load(bool serviceReady, std::shared_ptr<Platform::Cancellation> cancellation);
  // Forgets the route's cached page and loads again.
  void retry(bool serviceReady);
  void loadMoreSearchResults();
  Platform::Task<void> loadMoreChannelVideos(std::shared_ptr<Platform::Cancellation> cancellation);
  void setSearchFilter(std::optional<SearchResultKind> filter);

  // The texts of the channel page's notices and failures (untranslated sources).
  static constexpr const char* kDiskNotice = "显示本地频道缓存，连接恢复后自动刷新。";
  static constexpr const char* kNoDiskCopy = "暂无本地频道缓存，请连接本地服务后重试。";
  static constexpr const char* kRefreshFailed = "暂时无法刷新，已保留本地频道内容。";
  static constexpr const char* kSaveFailed = "频道已刷新，但无法保存本地缓存。原文件已保留。";

 private:
  Platform::Task<void> loadChannel(bool serviceReady, std::shared_ptr<Platform::Cancellation> cancellation);
  Platform::Task<void> loadMoreSearch(std::shared_ptr<Platform::Cancellation> cancellation);
  Platform::Task<std::vector<NativeSearchResult>> search(std::int64_t page, const Platform::Cancellation& c);
  void showChannel(CachedChannelPage page);
  void fail(std::string message);
  void publish() { changed.emit(); }
  void storeSearchPage();

  NativePageRoute route_;
  Dependencies deps_;
  Phase phase_ = Phase::idle;
  std::string failureMessage_;
  std::vector<NativeSearchResult> searchResults_;
  std::optional<SearchResultKind> searchFilter_;
  std::optional<NativeChannel> channel_;
  std::optional<PlaylistImport> playlist_;
  bool loadingMore_ = false;
  bool canLoadMore_ = false;
  bool refreshingChannel_ = false;
  std::optional<std::string> channelNotice_;
  std::int64_t nextSearchPage_ = 1;
  std::optional<CachedChannelPage> cachedChannel_;
  bool readChannelCache_ = false;
  bool refreshedChannel_ = false;
  std::uint64_t channelLoadGeneration_ = 0;
  // Declared last: the tasks the model starts itself end before its fields go.
  Platform::TaskGroup tasks_;
};

}  // namespace Nimbrel::Pages
