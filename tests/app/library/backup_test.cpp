/*
 * Checks how a local data archive is merged, encoded, decoded, validated and imported. The merge
 * tests work on plain values, the archive test turns one archive into text and then damages copies
 * of that text, and the import test runs real stores in a temporary folder. Expected counts and
 * times follow from the small inputs built in each test.
 */
#include "app/library/local_data_transfer.hpp"

#include "app/library/favorites_store.hpp"
#include "tests/app/library/library_test_folder.hpp"

#include <gtest/gtest.h>

namespace Nimbrel::Library {
namespace {

namespace fs = std::filesystem;
using LibraryTest::readAll;
using LibraryTest::TempFolder;
using LibraryTest::writeAll;
using namespace LocalDataTransfer;

// The videos differ only in their id, so a test that compares them depends on the ids alone.
FavoriteFolder folder(const std::string& id, const std::string& name, const std::vector<std::string>& videos = {},
                      std::optional<std::string> source = std::nullopt) {
  FavoriteFolder f{id, name, {}, std::move(source), std::nullopt, std::nullopt, std::nullopt};
  for (const auto& v : videos) f.videos.push_back({v, "t", "a", 1});
  return f;
}

const std::string kA = "00000000-0000-4000-8000-00000000000A";
const std::string kB = "00000000-0000-4000-8000-00000000000B";
const std::string kC = "00000000-0000-4000-8000-00000000000C";

TEST(BackupMergeTest, FoldersMatchByIdSourceOrNameInOrder) {
  auto local = std::vector{folder(kA, "Music", {"aaaaaaaaaaa"}), folder(kB, "Mix", {}, "P")};
  local[0].iconName = "star";
  auto imported = folder(kC, "music", {"aaaaaaaaaaa", "bbbbbbbbbbb", "bbbbbbbbbbb"}, "P");
  imported.iconName = "clock";
  imported.colorHex = "#333333";
  // The first import has the source of "Mix" but the name of "Music" in another case. It joins
  // "Music", the earlier local folder, so the first local folder that matches in some way wins.
  // The second import shares kB with "Mix" and joins it despite its other name.
  const auto merged = mergePlaylists(local, {imported, folder(kB, "Other", {"ccccccccccc"})});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].name, "Music");
  // Of the imported a, b, b only one b is added, since a is already there. The local icon stays,
  // while the colour, unset locally, comes from the import.
  ASSERT_EQ(merged[0].videos.size(), 2u);
  EXPECT_EQ(merged[0].iconName, "star");
  EXPECT_EQ(merged[0].colorHex, "#333333");
  EXPECT_EQ(merged[1].name, "Mix");
  EXPECT_EQ(merged[1].videos.size(), 1u);
  // With nothing to merge into, the folder passes through unchanged, its repeated video included.
  EXPECT_EQ(mergePlaylists({}, {imported}), std::vector{imported});
  // A trailing space makes a new folder, which the whole-archive check then refuses.
  const auto spaced = mergePlaylists({folder(kA, "Music")}, {folder(kB, "Music ")});
  EXPECT_EQ(spaced.size(), 2u);
  EXPECT_THROW(validate({1, 0, spaced, {}, {}}), TransferError);
}

TEST(BackupMergeTest, NewerSubscriptionWinsAndHistoryKeepsTheFiftyNewest) {
  // UCa goes from time 10 to 20 and takes the imported name; UCb ties at 5 and keeps the local
  // one; UCc is new and goes last.
  const auto subs = mergeSubscriptions({{"UCa", "Old", "x", 10}, {"UCb", "Same", {}, 5}},
                                       {{"UCa", "New", "y", 20}, {"UCb", "Other", {}, 5}, {"UCc", "C", {}, 1}});
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].name, "New");
  EXPECT_EQ(subs[1].name, "Same");
  EXPECT_EQ(subs[2].id, "UCc");
  std::vector<WatchEntry> local, imported;
  for (int i = 0; i < 30; ++i) {
    // Room for "v", ten digits and the terminating null.
    char id[12];
    std::snprintf(id, sizeof id, "v%010d", i);
    local.push_back({id, "local", static_cast<double>(i)});
    std::snprintf(id, sizeof id, "v%010d", i + 25);
    imported.push_back({id, "imported", static_cast<double>(i + 25)});
  }
  // Local times run from 0 to 29 and imported ones from 25 to 54. The five shared ids leave 55
  // entries, and the cut to 50 drops times 0 to 4.
  const auto history = mergeHistory(local, imported);
  ASSERT_EQ(history.size(), 50u);
  EXPECT_EQ(history.front().watchedAt, 54);
  EXPECT_EQ(history.back().watchedAt, 5);
  EXPECT_EQ(mergeHistory({{"aaaaaaaaaaa", "mine", 3}}, {{"aaaaaaaaaaa", "theirs", 3}})[0].title, "mine");
}

TEST(BackupArchiveTest, RoundTripsByteForByteAndChecksBounds) {
  LocalDataArchive archive{
      1, 0, {folder(kA, "Music", {"aaaaaaaaaaa"})}, {{"UCa", "A", std::nullopt, -5}}, {{"aaaaaaaaaaa", "T", 100}}};
  const std::string bytes = encode(archive);
  // Dates count seconds from the start of 2001, so the archive's own date 0 gives this text, while
  // -5 and 100 give other times.
  EXPECT_NE(bytes.find("\"2001-01-01T00:00:00Z\""), std::string::npos);
  EXPECT_EQ(decodeBytes(bytes), archive);
  EXPECT_EQ(encode(decodeBytes(bytes)), bytes);
  TempFolder temp;
  writeAll(temp.path() / "empty.json", "");
  EXPECT_THROW(decode(temp.path() / "empty.json"), TransferError);
  EXPECT_THROW(decode(temp.path()), TransferError);
  writeAll(temp.path() / "big.json", std::string(kMaxArchiveBytes + 1, ' '));
  EXPECT_THROW(decode(temp.path() / "big.json"), TransferError);
  auto v2 = archive;
  v2.formatVersion = 2;
  EXPECT_THROW(validate(v2), TransferError);
  auto numbers = bytes;
  // 22 is the 20 characters of the date plus its two quotes, so a bare number takes the place of
  // the string.
  numbers.replace(numbers.find("\"2001-01-01T00:00:00Z\""), 22, "0");
  EXPECT_THROW(decodeBytes(numbers), DecodeError);
  auto fraction = bytes;
  fraction.replace(fraction.find("00Z\""), 4, "00.5Z\"");
  EXPECT_THROW(decodeBytes(fraction), DecodeError);
  std::vector<WatchEntry> many;
  // The ids are distinct, so the count, one above the fifty allowed, is what breaks the rule.
  for (int i = 0; i < 51; ++i) {
    char id[12];
    std::snprintf(id, sizeof id, "v%010d", i);
    many.push_back({id, "t", 0});
  }
  EXPECT_THROW(validate({1, 0, {}, {}, many}), TransferError);
}

TEST(BackupImportTest, WritesASafetyCopyAndReplaces) {
  TempFolder temp;
  FavoritesStore favorites(temp.path() / "favorites.json");
  ChannelSubscriptionStore subscriptions(temp.path() / "subscriptions.json");
  EXPECT_FALSE(hasUserData(favorites, subscriptions, {}));
  const LocalDataArchive archive{1, 0, {folder(kA, "Music", {"aaaaaaaaaaa"})}, {{"UCa", "A", std::nullopt, 1}}, {}};
  const auto copy = importArchive(archive, true, favorites, subscriptions, {}, temp.path() / "Backups");
  // The copy holds the two folders a new store starts with, and the store then has three, so the
  // copy is taken before the import. Those two starting folders do not count as user data above.
  EXPECT_EQ(decodeBytes(readAll(copy)).playlists.size(), 2u);
  EXPECT_EQ(favorites.folders().size(), 3u);
  EXPECT_EQ(subscriptions.channels().size(), 1u);
  EXPECT_TRUE(hasUserData(favorites, subscriptions, {}));
}

}  // namespace
}  // namespace Nimbrel::Library
