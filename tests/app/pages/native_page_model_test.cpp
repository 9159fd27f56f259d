// The page model's states: search and playlist pages through their caches, the channel page
// from its real disk cache and a stand-in server whose answers the test holds back, so that
// cancellation and a later load overtaking an earlier one are tried at every wait.
#include "app/pages/native_page_model.hpp"
#include "app/api/api_error.hpp"

#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace Nimbrel::Pages {
namespace {

using namespace std::chrono_literals;
using Platform::Cancellation;
using Platform::Task;
using Phase = NativePageModel::Phase;

// Fills the id field that belongs to the type, along with a title or author made from the same id.
// A hashtag gets a title and no id.
NativeSearchResult result(std::string type, const std::string& id) {
  NativeSearchResult r;
  r.type = std::move(type);
  if (r.type == "video") r.videoId = id, r.title = "Video " + id;
  if (r.type == "channel") r.authorId = id, r.author = "Channel " + id;
  if (r.type == "playlist") r.playlistId = id, r.title = "List " + id;
  if (r.type == "hashtag") r.title = "#" + id;
  return r;
}

NativeVideo video(const std::string& id) {
  NativeVideo v;
  v.videoId = id;
  v.title = "Video " + id;
  return v;
}

NativeChannel channelNamed(std::string id, const std::vector<std::string>& videos) {
  NativeChannel c;
  c.author = "Author";
  c.authorId = std::move(id);
  for (auto& v : videos) c.latestVideos.push_back(video(v));
  return c;
}

// Holds answers back until the test lets them through.
struct Gate {
  bool open = true;
  // Waits in short sleeps inside the coroutine, so the main loop keeps running and the test can
  // open the gate meanwhile. The sleep is given the request's cancellation, which lets a cancelled
  // load end while the gate is still closed.
  Task<void> pass(const Cancellation& c) {
    while (!open) co_await Platform::sleepFor(1ms, c);
  }
};

void runUntil(const std::function<bool()>& done) { Platform::iterateMainLoopUntil(done); }

class NativePageModelTest : public ::testing::Test {
 protected:
  // Each call builds new dependencies around the same caches and counters, which is how a second
  // model finds what a first one stored. The lambdas and cache pointers refer to the fixture, so a
  // model must not outlive it. The playlist fetcher is left to the test that needs it.
  NativePageModel::Dependencies deps() {
    NativePageModel::Dependencies d;
    d.language = AppLanguage::english;
    d.searchCache = &searchCache_;
    d.playlistCache = &playlistCache_;
    d.channelCache = &channelCache_;
    d.searchFetcher = [this](std::string, std::int64_t page,
                             const Cancellation& c) -> Task<std::vector<NativeSearchResult>> {
      // Counted before the gate, so a test can wait for the counter to know that a request is
      // under way and held.
      ++searchRequests_;
      co_await searchGate_.pass(c);
      // Read after the gate: what counts is the flag's value when the answer is let through, not
      // when the request was made.
      if (searchFails_) throw VideoAPI::APIError::unavailable();
      co_return pages_.contains(page) ? pages_[page] : std::vector<NativeSearchResult>{};
    };
    d.channelAPI.resolve = [this](ChannelPageRoute route, AppLanguage, const Cancellation& c) -> Task<std::string> {
      // A route that already has an id is answered at once, uncounted and past the gate, so
      // resolves_ counts real lookups alone.
      if (route.channelID && !route.channelID->empty()) co_return *route.channelID;
      ++resolves_;
      co_await channelGate_.pass(c);
      co_return resolvedID_;
    };
    d.channelAPI.channel = [this](std::string id, AppLanguage, const Cancellation& c) -> Task<NativeChannel> {
      ++channelRequests_;
      // Takes the request's number before the wait. With two requests held, channelRequests_ is
      // already 2 when both go on, and reading it then would give both answers the same name.
      const int answer = channelRequests_;
      co_await channelGate_.pass(c);
      if (!server_) throw VideoAPI::APIError::unavailable();
      NativeChannel fresh = *server_;
      // Only an empty id is filled in. A different one is left as it is, so a test can let the
      // server answer for the wrong channel.
      if (fresh.authorId.empty()) fresh.authorId = id;
      fresh.author = "Answer " + std::to_string(answer);
      co_return fresh;
    };
    d.channelAPI.videos = [this](std::string, std::optional<std::string> continuation, AppLanguage,
                                 const Cancellation& c) -> Task<ChannelVideoPage> {
      // Records what was asked for before waiting; nullopt stands for a request without a
      // continuation.
      continuations_.push_back(continuation);
      co_await channelGate_.pass(c);
      co_return olderVideos_;
    };
    return d;
  }

  // The optional is dereferenced unchecked, so the address must be one that NativePageRoute::from
  // accepts.
  static NativePageRoute route(const std::string& address) { return *NativePageRoute::from(address); }

  // Runs one load to its end.
  static void load(NativePageModel& model, bool ready) {
    // The inner lambda takes the model and flag as parameters because parameters live in the
    // coroutine's frame. Captures would live in the temporary lambda object, which is gone once
    // the call returns its task.
    NimbrelTest::runTask<bool>([&](const Cancellation&) {
      return [](NativePageModel& m, bool r) -> Task<bool> {
        co_await m.load(r, std::make_shared<Cancellation>());
        co_return true;
      }(model, ready);
    });
  }

  // Gives an empty string when the file doesn't exist, so a search for text in it fails the test
  // without an exception.
  std::string pageFileText(const std::string& id) {
    std::ifstream in(channelCache_.pageFile(id, AppLanguage::english));
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Must stay declared above channelCache_, whose directory is built from this path: members are
  // constructed in order of declaration and destroyed in reverse.
  NimbrelTest::TempFolder folder_;
  SearchResultsCache searchCache_;
  PlaylistPageCache playlistCache_;
  ChannelPageCache channelCache_{folder_.path() / "ChannelMetadata"};
  std::map<std::int64_t, std::vector<NativeSearchResult>> pages_;
  Gate searchGate_, channelGate_;
  bool searchFails_ = false;
  // channelRequests_ also numbers the server's answers, so setting it back to 0 restarts the names
  // at "Answer 1".
  int searchRequests_ = 0, resolves_ = 0, channelRequests_ = 0;
  // While this is empty the channel request fails as unavailable.
  std::optional<NativeChannel> server_;
  std::string resolvedID_ = "UCres";
  ChannelVideoPage olderVideos_;
  std::vector<std::optional<std::string>> continuations_;
};

TEST_F(NativePageModelTest, SearchPageIsFilteredAndComesBackFromTheCacheWithItsFilter) {
  pages_[1] = {result("video", "a"), result("video", "b"), result("channel", "c"), result("hashtag", "h"),
               result("playlist", "p")};
  const NativePageRoute cats = route("http://127.0.0.1:38473/search?q=cats");
  {
    // The model is gone at the end of this block, so what the next one shows can only come from
    // the shared cache.
    NativePageModel model(cats, deps());
    load(model, true);
    EXPECT_EQ(model.phase(), Phase::loaded);
    EXPECT_TRUE(model.canLoadMore());
    EXPECT_EQ(model.nextSearchPage(), 2);
    // Five results came in and four are left: the hashtag has no place on the page.
    EXPECT_EQ(model.filteredSearchResults().size(), 4u);
    model.setSearchFilter(SearchResultKind::channel);
    ASSERT_EQ(model.filteredSearchResults().size(), 1u);
    EXPECT_EQ(model.filteredSearchResults()[0].authorId, "c");
  }
  NativePageModel again(cats, deps());
  // Loaded before any call to load: the constructor already takes the page from the cache, filter
  // included.
  EXPECT_EQ(again.phase(), Phase::loaded);
  EXPECT_EQ(again.searchFilter(), SearchResultKind::channel);
  load(again, true);
  EXPECT_EQ(searchRequests_, 1);
  // Only a retry asks again.
  again.retry(true);
  // retry returns before its request is done, so the test has to run the main loop until the phase
  // is loaded again.
  runUntil([&] { return again.phase() == Phase::loaded; });
  EXPECT_EQ(searchRequests_, 2);
}

TEST_F(NativePageModelTest, MoreSearchResultsAppendOnlyNewKeys) {
  pages_[1] = {result("video", "a")};
  pages_[2] = {result("video", "a")};
  pages_[3] = {result("video", "b"), result("video", "b")};
  NativePageModel model(route("http://127.0.0.1:38473/search?q=x"), deps());
  load(model, true);
  model.loadMoreSearchResults();
  runUntil([&] { return !model.loadingMore(); });
  EXPECT_EQ(model.searchResults().size(), 1u);
  // Page 2 brought nothing but the key already shown, and a page without new keys is taken as the
  // end of the results.
  EXPECT_FALSE(model.canLoadMore());
  model.loadMoreSearchResults();  // nothing more to load: does nothing
  EXPECT_FALSE(model.loadingMore());

  NativePageModel other(route("http://127.0.0.1:38473/search?q=y&page=2"), deps());
  load(other, true);
  other.loadMoreSearchResults();
  runUntil([&] { return !other.loadingMore(); });
  // One result from page 2 and both copies of "b" from page 3 make 3. New results are compared
  // with those already held, not with each other.
  EXPECT_EQ(other.searchResults().size(), 3u);
  EXPECT_TRUE(other.canLoadMore());
  searchFails_ = true;
  other.loadMoreSearchResults();
  runUntil([&] { return !other.loadingMore(); });
  // A failure while loading more moves the whole page to failed, even though results were already
  // held.
  EXPECT_EQ(other.phase(), Phase::failed);
  EXPECT_EQ(other.failureMessage(), VideoAPI::APIError::unavailable().errorDescription());
}

TEST_F(NativePageModelTest, EmptyOrCancelledSearches) {
  NativePageModel empty(route("http://127.0.0.1:38473/search?q=none"), deps());
  load(empty, true);
  EXPECT_EQ(empty.phase(), Phase::loaded);
  EXPECT_FALSE(empty.canLoadMore());

  pages_[1] = {result("video", "a")};
  searchGate_.open = false;
  NativePageModel model(route("http://127.0.0.1:38473/search?q=cats"), deps());
  Platform::TaskGroup view;
  const auto handle = view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(true, std::move(c)); });
  // The empty search above made request 1, so a count of 2 means this model's request has reached
  // the closed gate.
  runUntil([&] { return model.phase() == Phase::loading && searchRequests_ == 2; });
  handle.cancel();
  runUntil([&] { return handle.isFinished(); });
  // Cancelling is no failure: the phase goes back to idle, from where the next load starts afresh.
  // That load makes request 3, since the cancelled one left nothing in the cache.
  EXPECT_EQ(model.phase(), Phase::idle);
  searchGate_.open = true;
  load(model, true);
  EXPECT_EQ(model.phase(), Phase::loaded);
  EXPECT_EQ(searchRequests_, 3);
}

TEST_F(NativePageModelTest, PlaylistPagesComeFromTheCacheUntilRetried) {
  int fetches = 0;
  auto d = deps();
  // Captures the local counter by reference, so fetches has to be declared ahead of the models
  // that hold this fetcher.
  d.playlistFetcher = [&](PlaylistImportRoute, const Cancellation&) -> Task<PlaylistImport> {
    ++fetches;
    PlaylistImport import;
    import.title = "List";
    co_return import;
  };
  const NativePageRoute list = route("http://127.0.0.1:38473/playlist?list=PL1");
  NativePageModel first(list, d);
  load(first, true);
  EXPECT_EQ(first.playlist()->title, "List");
  NativePageModel second(list, d);
  EXPECT_EQ(second.phase(), Phase::loaded);
  load(second, true);
  EXPECT_EQ(fetches, 1);
}

TEST_F(NativePageModelTest, ChannelShowsItsDiskCopyUntilTheServicesAreReady) {
  // The class name is needed because the new variable is already in scope in its own initializer
  // and hides the fixture's route function.
  const NativePageRoute route = NativePageModelTest::route("http://127.0.0.1:38473/channel/UC1");
  channelCache_.saveRefreshedChannel(channelNamed("UC1", {"old"}), *route.channel(), AppLanguage::english);
  server_ = channelNamed("UC1", {"new"});
  NativePageModel model(route, deps());
  // Services not ready: the page comes from disk with a notice saying so, and the server isn't
  // asked.
  load(model, false);
  EXPECT_EQ(model.phase(), Phase::loaded);
  EXPECT_EQ(model.channelNotice(), NativePageModel::kDiskNotice);
  EXPECT_EQ(channelRequests_, 0);
  load(model, true);
  EXPECT_EQ(model.channelNotice(), std::nullopt);
  EXPECT_FALSE(model.refreshingChannel());
  // The refresh merges instead of replacing: the server's one video goes in front of the one from
  // disk, making two.
  ASSERT_EQ(model.channel()->latestVideos.size(), 2u);
  EXPECT_EQ(model.channel()->latestVideos[0].videoId, "new");
  EXPECT_NE(pageFileText("UC1").find("\"new\""), std::string::npos);
  // Refreshed once per model: a further load goes nowhere.
  load(model, true);
  EXPECT_EQ(channelRequests_, 1);
}

TEST_F(NativePageModelTest, ChannelWithoutADiskCopyFailsUntilRetriedWithTheServices) {
  server_ = channelNamed("UC1", {"v"});
  NativePageModel model(route("http://127.0.0.1:38473/channel/UC1"), deps());
  load(model, false);
  EXPECT_EQ(model.phase(), Phase::failed);
  EXPECT_EQ(model.failureMessage(), NativePageModel::kNoDiskCopy);
  model.retry(true);
  // The phase may still be idle or loading after retry returns, and a refresh can go on behind a
  // loaded page, so all three are checked. A failed phase also ends the wait and is then reported
  // by the assertion.
  runUntil(
      [&] { return model.phase() != Phase::idle && model.phase() != Phase::loading && !model.refreshingChannel(); });
  ASSERT_EQ(model.phase(), Phase::loaded);
  EXPECT_EQ(model.channel()->authorId, "UC1");
}

TEST_F(NativePageModelTest, LinksWithoutAnIdResolveOnlyWhileNoPageIsHeld) {
  // With no id of its own the answer takes the one asked for, so "UCres" on the page shows that
  // the resolved id was used for the request.
  server_ = channelNamed("", {"v"});
  NativePageModel model(route("http://127.0.0.1:38473/@someone"), deps());
  load(model, true);
  EXPECT_EQ(resolves_, 1);
  EXPECT_EQ(model.channel()->authorId, "UCres");
  model.retry(true);
  // The request count rises before the answer is in, and the refreshing flag may be false before
  // the retry has begun; only together do they mean the second refresh is over. It uses the held
  // page's id, so no second lookup is made.
  runUntil([&] { return channelRequests_ == 2 && !model.refreshingChannel(); });
  EXPECT_EQ(resolves_, 1);
  // The alias written by the first refresh opens the page from disk in a new model.
  NativePageModel fromDisk(route("http://127.0.0.1:38473/@someone"), deps());
  load(fromDisk, false);
  EXPECT_EQ(fromDisk.channel()->authorId, "UCres");
}

TEST_F(NativePageModelTest, AnAnswerForAnotherChannelIsRefused) {
  server_ = channelNamed("UCother", {"v"});
  NativePageModel bare(route("http://127.0.0.1:38473/channel/UC1"), deps());
  load(bare, true);
  // With no page to fall back on, the wrong id fails the load. The second half has a disk copy,
  // and there the same answer costs only a notice while the held page stays up.
  EXPECT_EQ(bare.phase(), Phase::failed);
  EXPECT_EQ(bare.failureMessage(), NativePageError::kInvalidChannel);

  const NativePageRoute held = route("http://127.0.0.1:38473/channel/UC2");
  channelCache_.saveRefreshedChannel(channelNamed("UC2", {"a"}), *held.channel(), AppLanguage::english);
  NativePageModel shown(held, deps());
  load(shown, true);
  EXPECT_EQ(shown.phase(), Phase::loaded);
  EXPECT_EQ(shown.channelNotice(), NativePageModel::kRefreshFailed);
  EXPECT_FALSE(shown.refreshingChannel());
}

TEST_F(NativePageModelTest, ACorruptDiskCopyIsSkippedAndKept) {
  // Writing a file doesn't create its folder, and no save has made one yet.
  std::filesystem::create_directories(channelCache_.directory());
  // The temporary stream closes at the end of the statement, so the broken text is on disk before
  // the model reads it.
  std::ofstream(channelCache_.pageFile("UC1", AppLanguage::english)) << "{broken";
  server_ = channelNamed("UC1", {"v"});
  NativePageModel model(route("http://127.0.0.1:38473/channel/UC1"), deps());
  load(model, true);
  EXPECT_EQ(model.phase(), Phase::loaded);
  EXPECT_EQ(model.channel()->latestVideos.at(0).videoId, "v");
  // The server's answer is shown, but it isn't written over a file that couldn't be read; the
  // notice tells that the page was not saved.
  EXPECT_EQ(model.channelNotice(), NativePageModel::kSaveFailed);
  EXPECT_EQ(pageFileText("UC1"), "{broken");
}

TEST_F(NativePageModelTest, ALaterLoadOvertakesAnEarlierOneAtEveryWait) {
  const NativePageRoute route = NativePageModelTest::route("http://127.0.0.1:38473/channel/UC1");
  channelCache_.saveRefreshedChannel(channelNamed("UC1", {"old"}), *route.channel(), AppLanguage::english);
  server_ = channelNamed("UC1", {"new"});

  // At the disk read: readiness changes while the copy is read; only the second load counts.
  {
    NativePageModel model(route, deps());
    // Declared after the model, so the group is destroyed first and its tasks don't outlast the
    // model they refer to.
    Platform::TaskGroup view;
    const auto first = view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(false, std::move(c)); });
    runUntil([&] { return model.phase() == Phase::loading; });
    // The main loop doesn't run between this cancel and the next spawn, so the second load is
    // queued before the first has had a chance to wind down.
    first.cancel();
    view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(true, std::move(c)); });
    runUntil([&] { return view.size() == 0; });
    EXPECT_EQ(model.channelNotice(), std::nullopt);
    EXPECT_EQ(model.channel()->latestVideos.at(0).videoId, "new");
  }

  // At the server call: the overtaken answer arrives and is dropped; the later one is shown.
  {
    channelRequests_ = 0;
    NativePageModel model(route, deps());
    // Brings the disk copy in beforehand, so the loads that follow have just the server call left
    // to wait on.
    load(model, false);
    channelGate_.open = false;
    Platform::TaskGroup view;
    const auto first = view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(true, std::move(c)); });
    runUntil([&] { return channelRequests_ == 1; });
    // The first load isn't cancelled here. Both requests are answered, and the model itself has to
    // tell that the first is out of date.
    view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(true, std::move(c)); });
    runUntil([&] { return channelRequests_ == 2; });
    EXPECT_TRUE(model.refreshingChannel());
    channelGate_.open = true;
    runUntil([&] { return view.size() == 0; });
    // The name carries the number of the request, so "Answer 2" belongs to the later load
    // whichever of the two gets through the gate first.
    EXPECT_EQ(model.channel()->author, "Answer 2");
    EXPECT_FALSE(model.refreshingChannel());
  }

  // Cancelled at the server call: the page stays, the refresh ends, nothing is marked done.
  {
    channelRequests_ = 0;
    NativePageModel model(route, deps());
    load(model, false);
    channelGate_.open = false;
    Platform::TaskGroup view;
    const auto only = view.spawn([&](std::shared_ptr<Cancellation> c) { return model.load(true, std::move(c)); });
    runUntil([&] { return channelRequests_ == 1; });
    only.cancel();
    // The gate is still closed, so the task can end only through its cancellation.
    runUntil([&] { return view.size() == 0; });
    EXPECT_FALSE(model.refreshingChannel());
    EXPECT_EQ(model.phase(), Phase::loaded);
    channelGate_.open = true;
    load(model, true);
    // A finished refresh would have made this load do nothing; the cancelled one doesn't count, so
    // a second request goes out.
    EXPECT_EQ(channelRequests_, 2);
  }
}

TEST_F(NativePageModelTest, MoreChannelVideosOnlyWhenNothingElseRuns) {
  const NativePageRoute route = NativePageModelTest::route("http://127.0.0.1:38473/channel/UC1");
  server_ = channelNamed("UC1", {"a"});
  // One older video and the continuation for the page after it.
  olderVideos_ = {{video("b")}, std::string("next")};
  NativePageModel model(route, deps());
  load(model, true);
  ASSERT_TRUE(model.canLoadMore());
  const auto more = [&] {
    NimbrelTest::runTask<bool>([&](const Cancellation&) {
      return [](NativePageModel& m) -> Task<bool> {
        co_await m.loadMoreChannelVideos(std::make_shared<Cancellation>());
        co_return true;
      }(model);
    });
  };
  more();
  // The first request for older videos has no continuation to send; the "next" it brings back is
  // sent by the second.
  EXPECT_EQ(continuations_, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(model.channel()->latestVideos.size(), 2u);
  olderVideos_ = {{video("c")}, std::nullopt};
  more();
  EXPECT_EQ(continuations_.back(), "next");
  // An answer without a continuation marks the end of the history, so the third call returns
  // without a request and the count stays at 2.
  EXPECT_FALSE(model.canLoadMore());
  more();  // the history is complete
  EXPECT_EQ(continuations_.size(), 2u);
  // Older videos are saved as well: "a" from the refresh and "b" and "c" from the two further
  // pages are all in the disk copy.
  EXPECT_EQ(channelCache_.read("UC1", AppLanguage::english)->channel.latestVideos.size(), 3u);
}

}  // namespace
}  // namespace Nimbrel::Pages
