/*
 * Checks an in-memory store of videos that is bounded both by entry count and by total text bytes
 * and that drops the least recently used entries first. The table-driven test fills a store,
 * touches some ids, keeps one more and then asks which ids are left. A separate test follows one
 * id through keeping, replacing and forgetting. Since looking an id up counts as using it, the
 * order of the calls decides the outcome.
 */
#include "server/content/videos/stored_videos.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Pavona::Video;
using Pavona::Videos::StoredVideos;
namespace VideosTable = Pavona::Database::Videos;

// The document stays empty because the bounds are tested with the byte count handed to keep, not
// with the size of the video itself.
std::shared_ptr<const Video> made(std::string id) {
  return std::make_shared<const Video>(Video{std::move(id), {}, Pavona::Time{}});
}

VideosTable::RowVersion version(std::string xmin) { return {Pavona::Time{}, std::move(xmin)}; }

// The ids still kept, in the order asked.
std::vector<std::string> kept_of(StoredVideos& kept, const std::vector<std::string>& ids) {
  // Each find also marks its entry as used, so call this after the last keep, or it changes which
  // entry goes next.
  std::vector<std::string> found;
  for (const std::string& id : ids)
    if (kept.find(id)) found.push_back(id);
  return found;
}

struct BoundCase {
  std::string name;
  std::size_t max_entries;
  std::size_t max_text_bytes;
  std::vector<std::pair<std::string, std::size_t>> kept;  // id, text length, in the order kept
  std::vector<std::string> touched;                       // found after all were kept
  std::string one_more_id;
  std::size_t one_more_bytes;
  std::vector<std::string> want;  // of every id above, those still kept
};

class KeptVideosBounds : public testing::TestWithParam<BoundCase> {};

TEST_P(KeptVideosBounds, TheLeastRecentlyUsedGoFirst) {
  const BoundCase& c = GetParam();
  StoredVideos kept(c.max_entries, c.max_text_bytes);
  std::vector<std::string> ids;
  for (const auto& [id, bytes] : c.kept) {
    kept.keep(made(id), version("1"), bytes);
    ids.push_back(id);
  }
  for (const std::string& id : c.touched) kept.find(id);
  kept.keep(made(c.one_more_id), version("1"), c.one_more_bytes);
  // A replaced id is already in the list; adding it twice would report it twice.
  if (std::find(ids.begin(), ids.end(), c.one_more_id) == ids.end()) ids.push_back(c.one_more_id);
  EXPECT_EQ(kept_of(kept, ids), c.want);
  EXPECT_LE(kept.size(), c.max_entries);
  EXPECT_LE(kept.text_bytes(), c.max_text_bytes);
}

// BytesFull needs 40 + 40 + 10 + 50 = 140, so a goes and exactly 100 fits. With 70 instead of 50,
// dropping a leaves 120, so b goes too. On replacement the old size no longer counts: 30 + 70 fits
// beside b, while 30 + 80 pushes b out. An entry of 101 is refused without evicting a.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptVideosBounds,
    testing::Values(BoundCase{"EntriesFull", 2, 1000, {{"a", 1}, {"b", 1}}, {}, "c", 1, {"b", "c"}},
                    BoundCase{"EntriesFullOldestTouched", 2, 1000, {{"a", 1}, {"b", 1}}, {"a"}, "c", 1, {"a", "c"}},
                    BoundCase{"BytesFull", 10, 100, {{"a", 40}, {"b", 40}, {"c", 10}}, {}, "d", 50, {"b", "c", "d"}},
                    BoundCase{"BytesFullTwoGo", 10, 100, {{"a", 40}, {"b", 40}, {"c", 10}}, {}, "d", 70, {"c", "d"}},
                    BoundCase{"BytesFullTouched", 10, 100, {{"a", 40}, {"b", 40}}, {"a"}, "c", 50, {"a", "c"}},
                    BoundCase{"LargerThanTheWholeBound", 10, 100, {{"a", 40}}, {}, "b", 101, {"a"}},
                    BoundCase{"SameIdReplacedBesideAnother", 2, 100, {{"a", 60}, {"b", 30}}, {}, "a", 70, {"a", "b"}},
                    BoundCase{"SameIdReplacedAlone", 2, 100, {{"a", 60}, {"b", 30}}, {}, "a", 80, {"a"}},
                    BoundCase{"NoRoomAtAll", 0, 100, {{"a", 1}}, {}, "b", 1, {}}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

TEST(KeptVideos, AnEntryIsFoundWithItsVersionAndReplacedOrForgottenWhole) {
  StoredVideos kept(4, 1000);
  EXPECT_FALSE(kept.find("a"));
  const std::shared_ptr<const Video> first = made("a");
  kept.keep(first, version("7"), 100);
  std::optional<StoredVideos::Kept> found = kept.find("a");
  ASSERT_TRUE(found);
  // Compares pointers, so the store has to hand back the very object it was given.
  EXPECT_EQ(found->video, first);
  EXPECT_EQ(found->version, version("7"));

  const std::shared_ptr<const Video> second = made("a");
  kept.keep(second, version("8"), 300);
  found = kept.find("a");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->video, second);
  EXPECT_EQ(found->version, version("8"));
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.text_bytes(), 300u);

  kept.forget("a");
  EXPECT_FALSE(kept.find("a"));
  EXPECT_EQ(kept.text_bytes(), 0u);
  // Forgetting an absent id changes nothing.
  kept.forget("a");
  EXPECT_EQ(kept.size(), 0u);
}

}  // namespace
