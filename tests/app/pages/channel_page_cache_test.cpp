// The channel page cache on real files: where pages and aliases go, what is refused, that a
// file which cannot be read is never written over, the merge rules behind refresh and append,
// and two saves of one channel at once.
#include "app/pages/channel_page_cache.hpp"

#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

namespace Nimbrel::Pages {
namespace {

// Fields not named here keep their defaults, which lets the merge tests see when a missing value
// is filled from older data.
NativeVideo video(std::string id, std::string title, std::optional<std::int64_t> views = std::nullopt) {
  NativeVideo v;
  v.videoId = std::move(id);
  v.title = std::move(title);
  v.viewCount = views;
  return v;
}

std::vector<std::string> ids(const std::vector<NativeVideo>& videos) {
  std::vector<std::string> out;
  out.reserve(videos.size());
  for (const auto& v : videos) out.push_back(v.videoId);
  return out;
}

NativeChannel channel(std::string id, std::vector<NativeVideo> videos) {
  NativeChannel c;
  // The author text is built before the id is moved away; the other way round it would read an
  // emptied string.
  c.author = "Author " + id;
  c.authorId = std::move(id);
  c.latestVideos = std::move(videos);
  return c;
}

// Both results are dereferenced unchecked, so the path must be one that parses as a channel route.
ChannelPageRoute routeOf(const std::string& path) {
  return *ChannelPageRoute::from(*Platform::Url::parse("http://127.0.0.1:38473" + path));
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ChannelPageCacheTest : public ::testing::Test {
 protected:
  // Declared before the cache, whose directory lies inside it. That subfolder does not exist at
  // first, so tests that write files by hand create it themselves.
  NimbrelTest::TempFolder folder_;
  ChannelPageCache cache_{folder_.path() / "ChannelMetadata"};
};

TEST(ChannelPageMerge, KeepsFirstPlacesWithTheNewestData) {
  NativeVideo oldB = video("B", "old B", 10);
  oldB.lengthSeconds = 60;
  const std::vector<NativeVideo> existing{video("A", "A"), oldB, video("C", "C")};
  const std::vector<NativeVideo> incoming{video("D", "D"), video("B", "new B")};
  // With true the incoming videos go first: D, B, then A and C from the existing list. B appears
  // once, at its incoming place.
  const auto prepended = CachedChannelPage::merge(existing, incoming, true);
  EXPECT_EQ(ids(prepended), (std::vector<std::string>{"D", "B", "A", "C"}));
  EXPECT_EQ(prepended[1].title, "new B");
  // The incoming B has a title but no views or length, so those come from the older entry: a
  // missing value does not erase a known one.
  EXPECT_EQ(prepended[1].viewCount, 10);
  EXPECT_EQ(prepended[1].lengthSeconds, 60);
  // With false the existing order stays, B keeps its second place, and only D is added at the end.
  EXPECT_EQ(ids(CachedChannelPage::merge(existing, incoming, false)), (std::vector<std::string>{"A", "B", "C", "D"}));
  // Normalising: empty ids dropped, duplicates collapse onto the first place with later data.
  const auto normal =
      CachedChannelPage::merge({}, {video("A", "1"), video("", "x"), video("A", "2", 5), video("B", "b")}, true);
  EXPECT_EQ(ids(normal), (std::vector<std::string>{"A", "B"}));
  // A stands at its first place but carries the title and views of its second entry.
  EXPECT_EQ(normal[0].title, "2");
  EXPECT_EQ(normal[0].viewCount, 5);
}

TEST(ChannelPageMerge, RefreshWithoutOverlapStartsPagingAgainAndAppendEndsHistory) {
  CachedChannelPage page = CachedChannelPage::first(channel("UC1", {video("A", "A")}), AppLanguage::english);
  page.channel.description = "kept";
  page.continuation = "next";
  // The refreshed list shares video A with the stored one, so the two join without a gap and the
  // paging position stays valid.
  EXPECT_EQ(page.refreshing(channel("UC1", {video("A", "A2")})).continuation, "next");
  // Z is not in the stored list, so unknown videos may lie between Z and A. The old position would
  // skip them, which is why it is dropped and the history counts as unfinished.
  const CachedChannelPage fresh = page.refreshing(channel("UC1", {video("Z", "Z")}));
  EXPECT_EQ(fresh.continuation, std::nullopt);
  EXPECT_FALSE(fresh.historyComplete);
  EXPECT_EQ(fresh.channel.description, "kept");
  EXPECT_EQ(ids(fresh.channel.latestVideos), (std::vector<std::string>{"Z", "A"}));
  // An empty continuation ends the history just as a missing one does.
  EXPECT_TRUE(page.appending({{video("B", "B")}, ""}).historyComplete);
  EXPECT_TRUE(page.appending({{}, std::nullopt}).historyComplete);
  // A batch without videos does not end it while there is still a continuation.
  EXPECT_FALSE(page.appending({{}, "more"}).historyComplete);
}

TEST_F(ChannelPageCacheTest, IdRoutesWriteOnlyThePageFileAsCompactJson) {
  const ChannelPageRoute route = routeOf("/channel/UC1");
  const CachedChannelPage saved =
      cache_.saveRefreshedChannel(channel("UC1", {video("A", "A")}), route, AppLanguage::thai);
  const auto file = cache_.pageFile("UC1", AppLanguage::thai);
  // The file name is a hash over language and id, so each language of a channel has its own file
  // and the id's characters do not reach the file system.
  EXPECT_EQ(file.filename(), "channel-" + ChannelPageCache::hash("thai:UC1") + ".json");
  // This is the known SHA-256 result for abc. It fixes the hash function: another one would give
  // new names and leave existing files unfound.
  EXPECT_EQ(ChannelPageCache::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(cache_.directory())) files.push_back(entry.path());
  // Exactly one file: a route that already names the id needs no alias, and no temporary file is
  // left behind.
  EXPECT_EQ(files, std::vector{file});
  const std::string text = contents(file);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Values that are not set are left out of the JSON instead of being written as null.
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(cache_.read(route, AppLanguage::thai), saved);
  // A page stored in another language is a plain miss, not an error.
  EXPECT_EQ(cache_.read(route, AppLanguage::english), std::nullopt);
}

TEST_F(ChannelPageCacheTest, LinksWithoutAnIdGoThroughAnAlias) {
  // The alias path is the decoded form without the query: %20 becomes a space and ?x=1 is dropped.
  const ChannelPageRoute handle = routeOf("/@some%20one/videos?x=1");
  // A link without an alias is a miss as well; the id becomes known with the first save.
  EXPECT_EQ(cache_.read(handle, AppLanguage::english), std::nullopt);
  cache_.saveRefreshedChannel(channel("UC1", {video("A", "A")}), handle, AppLanguage::english);
  const auto alias = boost::json::parse(contents(cache_.aliasFile("/@some one/videos")));
  // The alias holds just the path and the channel id. Reading goes from link to alias to page
  // file.
  EXPECT_EQ(alias, (boost::json::value{{"path", "/@some one/videos"}, {"channelID", "UC1"}}));
  EXPECT_EQ(cache_.read(handle, AppLanguage::english)->channel.authorId, "UC1");
  // A valid alias naming another channel is replaced by the next write.
  cache_.saveRefreshedChannel(channel("UC2", {}), handle, AppLanguage::english);
  EXPECT_EQ(cache_.read(handle, AppLanguage::english)->channel.authorId, "UC2");
}

TEST_F(ChannelPageCacheTest, RefusesIdsAndPagesThatFailTheChecks) {
  // In turn: empty, one character too long, a dot, a space and a letter outside ASCII.
  for (const std::string& bad :
       {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a b"), std::string("caf\xC3\xA9")}) {
    EXPECT_THROW(cache_.read(bad, AppLanguage::english), ChannelCacheError) << bad;
    // The route is acceptable here, so the refusal comes from the id of the channel to be saved.
    EXPECT_THROW(cache_.saveRefreshedChannel(channel(bad, {}), routeOf("/channel/x"), AppLanguage::english),
                 ChannelCacheError);
  }
  // The longest allowed id passes the check and then simply finds no file, which does not throw.
  EXPECT_NO_THROW(cache_.read(std::string(128, 'a'), AppLanguage::english));
  ChannelPageRoute emptyRoute = routeOf("/channel/x");
  // An id that is present but empty is refused; it is not treated as a link without an id.
  emptyRoute.channelID = "";
  EXPECT_THROW(cache_.read(emptyRoute, AppLanguage::english), ChannelCacheError);

  std::filesystem::create_directories(cache_.directory());
  // Writes past the cache's own checks, under the name the cache will look for, so that reading
  // has to find the fault.
  const auto write = [&](const std::string& id, AppLanguage language, const boost::json::object& page) {
    std::ofstream(cache_.pageFile(id, language)) << boost::json::serialize(page);
  };
  // Builds a page that is valid apart from what the caller passes in.
  const auto page = [](int version, const char* language, const char* owner, boost::json::array videos) {
    return boost::json::object{{"version", version},
                               {"language", language},
                               {"historyComplete", false},
                               {"refreshedAt", 1.5},
                               {"channel", {{"author", "a"}, {"authorId", owner}, {"latestVideos", videos}}}};
  };
  const boost::json::array twice{{{"videoId", "v"}, {"title", "t"}}, {{"videoId", "v"}, {"title", "t"}}};
  const boost::json::array emptyID{{{"videoId", ""}, {"title", "t"}}};
  // Each of these five pages is wrong in one respect: the version, the language, the owner, a
  // video listed twice and a video with an empty id.
  write("UCa", AppLanguage::english, page(2, "english", "UCa", {}));
  write("UCb", AppLanguage::english, page(1, "thai", "UCb", {}));
  write("UCc", AppLanguage::english, page(1, "english", "UCother", {}));
  write("UCd", AppLanguage::english, page(1, "english", "UCd", twice));
  write("UCe", AppLanguage::english, page(1, "english", "UCe", emptyID));
  for (const char* id : {"UCa", "UCb", "UCc", "UCd", "UCe"})
    EXPECT_THROW(cache_.read(id, AppLanguage::english), ChannelCacheError) << id;
  // The counterpart with nothing wrong is read, so the refusals above come from the changed values
  // and not from the shape of the page.
  write("UCf", AppLanguage::english, page(1, "english", "UCf", {}));
  EXPECT_TRUE(cache_.read("UCf", AppLanguage::english));
}

TEST_F(ChannelPageCacheTest, NeverWritesOverAFileItCannotRead) {
  std::filesystem::create_directories(cache_.directory());
  const auto pageFile = cache_.pageFile("UC1", AppLanguage::english);
  // Cut off in the middle of a word, as after an interrupted write.
  const std::string broken = "{\"version\":1,\"language\":\"engl";
  std::ofstream(pageFile) << broken;
  // Saving has to read the stored page first to merge with it, so the damaged file stops the save
  // before anything is written.
  EXPECT_ANY_THROW(
      cache_.saveRefreshedChannel(channel("UC1", {video("A", "A")}), routeOf("/channel/UC1"), AppLanguage::english));
  EXPECT_EQ(contents(pageFile), broken);

  const ChannelPageRoute handle = routeOf("/@name");
  const auto aliasFile = cache_.aliasFile("/@name");
  // Valid JSON in the right file, but for another path. This differs from the alias replaced in
  // the earlier test, which had the right path and merely named another channel.
  const std::string otherPath = R"({"path":"/@other","channelID":"UC2"})";
  std::ofstream(aliasFile) << otherPath;
  EXPECT_THROW(cache_.read(handle, AppLanguage::english), ChannelCacheError);
  EXPECT_THROW(cache_.saveRefreshedChannel(channel("UC2", {}), handle, AppLanguage::english), ChannelCacheError);
  EXPECT_EQ(contents(aliasFile), otherPath);
  // No page file for UC2 either: the alias is checked before the page is written, so a refused
  // save leaves nothing half done.
  EXPECT_FALSE(std::filesystem::exists(cache_.pageFile("UC2", AppLanguage::english)));
}

TEST_F(ChannelPageCacheTest, TwoSavesOfOneChannelStartedTogetherKeepBoth) {
  const ChannelPageRoute route = routeOf("/channel/UC1");
  // A snapshot that knows only A. Both threads start from this state, and the one that saves
  // second must merge with the file rather than with its own older view.
  const CachedChannelPage shown =
      cache_.saveRefreshedChannel(channel("UC1", {video("A", "A")}), route, AppLanguage::english);
  std::thread first([&] { cache_.saveAppendedVideos({{video("B", "B")}, "t1"}, shown, route); });
  std::thread second(
      [&] { cache_.saveRefreshedChannel(channel("UC1", {video("N", "N")}), route, AppLanguage::english); });
  first.join();
  second.join();
  std::vector<std::string> stored = ids(cache_.read(route, AppLanguage::english)->channel.latestVideos);
  // Either thread may come first, and the order of the videos depends on it; sorting leaves the
  // question whether all three are there.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"A", "B", "N"}));

  // The same through the asynchronous forms from the main loop.
  const auto saved = NimbrelTest::runTask<CachedChannelPage>([&](const Platform::Cancellation&) {
    // Still passes the old snapshot, which lacks B and N. The four videos expected below show that
    // the append builds on what is stored.
    return cache_.saveAppendedVideosAsync({{video("C", "C")}, std::nullopt}, shown, route);
  });
  // The appended batch has no continuation, which marks the end of the history.
  EXPECT_TRUE(saved.historyComplete);
  EXPECT_EQ(saved.channel.latestVideos.size(), 4u);
}

}  // namespace
}  // namespace Nimbrel::Pages
