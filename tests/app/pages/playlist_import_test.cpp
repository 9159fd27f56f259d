// Reading a playlist through the server's pages and reducing it to the rows shown and the
// videos saved.
#include "app/pages/playlist_import.hpp"

#include "tests/app/run_task.hpp"

#include <gtest/gtest.h>

namespace Nimbrel::Pages {
namespace {

using Platform::QueryItem;
using Platform::Task;

// A listed video with a fixed title and length, so that a test varies just the id, the index and
// the author.
PlaylistImportVideo entry(std::string id, std::optional<std::int64_t> index, std::optional<std::string> author = {}) {
  return {std::move(id), std::string("Title"), std::move(author), index, 60};
}

// Stands in for the server: it answers each page request from a function of the query and keeps
// the queries in order, which lets a test check how many pages were asked for and from where.
struct FakeServer {
  using Answer = std::function<PlaylistImportResponse(const std::vector<QueryItem>&)>;
  explicit FakeServer(Answer a) : answer(std::move(a)) {}
  Answer answer;
  std::vector<std::vector<QueryItem>> requests;
  PlaylistImport fetch(const PlaylistImportRoute& route) {
    return NimbrelTest::runTask<PlaylistImport>([&](const Platform::Cancellation&) {
      return PlaylistImportAPI::fetch(
          route, [this](std::string, std::vector<QueryItem> query) -> Task<PlaylistImportResponse> {
            // Recorded before answering, so a request whose answer throws is counted too.
            requests.push_back(query);
            co_return answer(query);
          });
    });
  }
};

const PlaylistImportRoute kList{PlaylistKind::playlist, "PL1", std::nullopt};

TEST(PlaylistImport, PagesUntilTheCountIsReachedOrNothingNewComes) {
  // The announced count of 3 is reached by the first page, so no second request follows.
  FakeServer complete([](const auto&) {
    return PlaylistImportResponse{
        "T", "A", {}, 3, {}, {entry("aaaaaaaaaaa", 0), entry("bbbbbbbbbbb", 1), entry("ccccccccccc", 2)}};
  });
  EXPECT_EQ(complete.fetch(kList).items.size(), 3u);
  EXPECT_EQ(complete.requests.size(), 1u);

  // Ten videos are announced but two come. The next request starts after the highest index seen, 1
  // + 1 = 2, and the same two entries again bring nothing new, which ends the paging.
  FakeServer repeating([](const auto&) {
    return PlaylistImportResponse{"T", {}, {}, 10, {}, {entry("aaaaaaaaaaa", 0), entry("bbbbbbbbbbb", 1)}};
  });
  EXPECT_EQ(repeating.fetch(kList).items.size(), 2u);
  ASSERT_EQ(repeating.requests.size(), 2u);
  EXPECT_EQ(repeating.requests[1], (std::vector<QueryItem>{{"index", "2"}}));

  // Each page holds one entry at the index asked for, so there is always something new and no
  // count to stop at. The limit of 50 requests ends it, with indexes 0 to 49.
  FakeServer endless([](const std::vector<QueryItem>& query) {
    const std::int64_t from = query.empty() ? 0 : std::stoll(*query[0].value);
    return PlaylistImportResponse{"T", {}, {}, {}, {}, {entry("aaaaaaaaaaa", from)}};
  });
  const PlaylistImport many = endless.fetch(kList);
  EXPECT_EQ(endless.requests.size(), 50u);
  // One video listed fifty times: fifty rows, saved once.
  EXPECT_EQ(many.items.size(), 50u);
  EXPECT_EQ(many.videos.size(), 1u);

  // No index follows the largest integer, so paging must stop here instead of overflowing while
  // working out the next start.
  FakeServer atTheEnd([](const auto&) {
    return PlaylistImportResponse{"T", {}, {},
                                  {},  {}, {entry("aaaaaaaaaaa", std::numeric_limits<std::int64_t>::max())}};
  });
  EXPECT_EQ(atTheEnd.fetch(kList).items.size(), 1u);
  EXPECT_EQ(atTheEnd.requests.size(), 1u);
}

TEST(PlaylistImport, AFailingPageFailsTheWholeFetch) {
  FakeServer failing([](const std::vector<QueryItem>& query) {
    const std::int64_t from = query.empty() ? 0 : std::stoll(*query[0].value);
    // Pages 0 and 1 succeed first; their entries are given up and the exception reaches the
    // caller.
    if (from == 2) throw std::runtime_error("third page");
    return PlaylistImportResponse{"T", {}, {}, {}, {}, {entry("aaaaaaaaaaa", from)}};
  });
  EXPECT_THROW(failing.fetch(kList), std::runtime_error);
  EXPECT_EQ(failing.requests.size(), 3u);
}

TEST(PlaylistImport, RowsKeepUsableEntriesWithTheirAuthorAndPosition) {
  // The unusable id and the entry with nothing but an id are dropped. A blank author gives way to
  // the list's, and a real one is trimmed. The index 7 is taken over as the position unchanged,
  // while the entry without an index gets 1.
  const auto items = PlaylistImportAPI::displayItems({entry("short", 0),
                                                      entry("aaaaaaaaaaa", {}, " \n"),
                                                      entry("bbbbbbbbbbb", 7, " Someone "),
                                                      {std::string("ccccccccccc"), std::nullopt, {}, {}, {}}},
                                                     "List Author");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].author, "List Author");
  EXPECT_EQ(items[0].position, 1);
  EXPECT_EQ(items[0].id(), "1:aaaaaaaaaaa");
  EXPECT_EQ(items[1].author, "Someone");
  EXPECT_EQ(items[1].position, 7);
  // With no author on either side the row carries an empty one.
  EXPECT_EQ(PlaylistImportAPI::displayItems({entry("aaaaaaaaaaa", 0)}, std::nullopt)[0].author, "");
}

TEST(PlaylistImport, MixesAreOnePageWithTheirContinuation) {
  FakeServer mix([](const auto&) { return PlaylistImportResponse{"Mix", {}, {}, {}, {}, {entry("aaaaaaaaaaa", {})}}; });
  // The blank continuation is sent as it is, and no request with an index follows.
  mix.fetch({PlaylistKind::mix, "RD1", std::string("")});
  EXPECT_EQ(mix.requests, (std::vector<std::vector<QueryItem>>{{{"continuation", ""}}}));
}

TEST(PlaylistImport, VideoAddressesCarryTheIndexOnlyWhenKnown) {
  // The trailing 3 is not the index and must not slip into the address in its place.
  PlaylistVideoItem item{"aaaaaaaaaaa", "T", "", std::nullopt, std::nullopt, 3};
  EXPECT_EQ(playlistVideoAddress(item, kList), "http://127.0.0.1:38473/watch?v=aaaaaaaaaaa&list=PL1");
  // Zero is a known index, so it has to be written out; a check for a nonzero value would lose the
  // first video's place.
  item.index = 0;
  EXPECT_EQ(playlistVideoAddress(item, kList), "http://127.0.0.1:38473/watch?v=aaaaaaaaaaa&list=PL1&index=0");
}

}  // namespace
}  // namespace Nimbrel::Pages
