/*
 * Runs the favourites store against real JSON files in temporary folders and compares both its
 * in-memory list and the bytes on disk. A test usually writes a starting file, opens a store on
 * it, changes it through the store and reads the outcome back. The cases cover which files are
 * accepted, default folders and migration, naming, membership and undo, failed writes, and
 * playlists synced from the browser. A refused change has to leave the file as it was and, where a
 * message is checked, explain itself through errorMessage(). The last test checks the icon and
 * colour rules without a store.
 */
#include "app/library/favorites_store.hpp"

#include "app/library/favorite_folder_style.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "tests/app/library/library_test_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace Nimbrel::Library {
namespace {

using LibraryTest::readAll;
using LibraryTest::TempFolder;
using LibraryTest::writeAll;

// An identifier the store accepts, so a file built by folderFile() is refused only for the part
// under test.
constexpr const char* kFolderID = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Builds a file with one folder. name and videos are pasted in as raw JSON, so a name brings its
// own quotes and videos may be null; extra follows the videos value and has to begin with a comma.
std::string folderFile(const std::string& name, const std::string& videos = "[]", const std::string& extra = "") {
  return std::string(R"({"folders":[{"id":")") + kFolderID + R"(","name":)" + name + R"(,"videos":)" + videos + extra +
         "}]}";
}

// savedAt is raw JSON as well: "1" gives a number, while "\"1\"" gives a text value that must be
// refused.
std::string video(const std::string& id, const std::string& savedAt = "1") {
  return R"({"id":")" + id + R"(","title":"t","author":"a","savedAt":)" + savedAt + "}";
}

// Repeats a whole string, which the std::string fill constructor cannot do for a character of
// several bytes.
std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

struct FileCase {
  std::string label;
  std::string content;
  // Whether the store should accept content; if not, the test also expects every change to be
  // refused.
  bool loads;
};

class FavoritesFileTest : public testing::TestWithParam<FileCase> {};

// After a failed load the store must refuse to write, or the next change would replace a file the
// user could still repair. The bytes are compared right after loading and again after the refused
// changes.
TEST_P(FavoritesFileTest, ReadsValidFilesAndLeavesOthersUntouched) {
  TempFolder folder;
  const auto path = folder.path() / "favorites.json";
  writeAll(path, GetParam().content);
  FavoritesStore store(path);
  EXPECT_EQ(store.isLoaded(), GetParam().loads);
  if (!GetParam().loads) {
    EXPECT_EQ(readAll(path), GetParam().content);
    ASSERT_TRUE(store.errorMessage());
    EXPECT_EQ(*store.errorMessage(), "无法读取本地收藏夹，原文件已保留。请检查文件后重新读取。\n" + path.string());
    EXPECT_FALSE(store.createFolder("New", std::nullopt, std::nullopt));
    // An empty replacement is the most harmful one, as it would wipe the unread list.
    EXPECT_FALSE(store.replaceAll({}));
    EXPECT_EQ(readAll(path), GetParam().content);
  }
}

// Most cases sit on one side of a limit. Names are trimmed before counting, so name80 passes with
// its outer spaces. They are counted in visible characters: name80graphemes holds 80 of them in
// 160 code points. Names that differ only in case and outer spaces clash. Video identifiers need
// exactly 11 permitted ASCII characters, so ten letters plus a full stop or an accented letter
// fail. A null icon and an unknown key are tolerated, a null video list is not. One lower-case
// colour is refused and another accepted, because colours are matched exactly.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, FavoritesFileTest,
    testing::Values(FileCase{"empty", R"({"folders":[]})", true},
                    FileCase{"name80", folderFile("\" " + std::string(80, 'x') + " \""), true},
                    FileCase{"name81", folderFile("\"" + std::string(81, 'x') + "\""), false},
                    FileCase{"name80graphemes", folderFile("\"" + repeated("\u540d\u0301", 80) + "\""), true},
                    FileCase{"blankName", folderFile("\"   \""), false},
                    FileCase{"sameNameOtherCase",
                             R"({"folders":[{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Music","videos":[]},)"
                             R"({"id":"1F8FAD5B-D9CB-469F-A165-70867728950E","name":" music","videos":[]}]})",
                             false},
                    FileCase{"videoID10", folderFile("\"A\"", "[" + video("abcdefghij") + "]"), false},
                    FileCase{"videoID12", folderFile("\"A\"", "[" + video("abcdefghijkl") + "]"), false},
                    FileCase{"videoIDStop", folderFile("\"A\"", "[" + video("abcdefghij.") + "]"), false},
                    FileCase{"videoIDNonAscii", folderFile("\"A\"", "[" + video("abcdefghij\xc3\xa9") + "]"), false},
                    FileCase{"videoTwice",
                             folderFile("\"A\"", "[" + video("abcdefghijk") + "," + video("abcdefghijk") + "]"), false},
                    FileCase{"dateAsText", folderFile("\"A\"", "[" + video("abcdefghijk", "\"1\"") + "]"), false},
                    FileCase{"nullVideos", folderFile("\"A\"", "null"), false},
                    FileCase{"nullIcon", folderFile("\"A\"", "[]", R"(,"iconName":null,"extra":1)"), true},
                    FileCase{"paletteLowerCase", folderFile("\"A\"", "[]", R"(,"colorHex":"#1d1d1f")"), false},
                    FileCase{"legacyLowerCase", folderFile("\"A\"", "[]", R"(,"colorHex":"#a1a1aa")"), true},
                    FileCase{"notJSON", "{", false}),
    [](const auto& info) { return info.param.label; });

TEST(FavoritesStoreTest, MissingFileGetsTheTwoDefaultFoldersAtOnce) {
  TempFolder folder;
  // The data folder does not exist yet, so the store has to create it along with the file.
  const auto path = folder.path() / "data" / "favorites.json";
  FavoritesStore store(path);
  ASSERT_TRUE(store.isLoaded());
  ASSERT_EQ(store.folders().size(), 2u);
  EXPECT_EQ(store.folders()[0].name, "Watch Later");
  EXPECT_EQ(store.folders()[1].name, "Favorite");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: only the owner may read or write
  // the file, and only the owner may enter its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Byte for byte the same after a reload and a rewrite of the same list.
  const std::string bytes = readAll(path);
  // A second store reads what the first wrote, so anything lost or reordered on the way would show
  // in the bytes.
  FavoritesStore again(path);
  ASSERT_TRUE(again.replaceAll(again.folders()));
  EXPECT_EQ(readAll(path), bytes);
}

// The old format is a bare array of videos with no folders around it. Its videos go into the
// second default folder, and the first stays empty.
TEST(FavoritesStoreTest, SingleFolderFileIsMigratedWithABackupCopy) {
  TempFolder folder;
  const auto path = folder.path() / "favorites.json";
  // The times run 1, 3, 2, so neither the file's order nor its reverse gives the expected 3, 2, 1;
  // only sorting by savedAt, newest first, does.
  const std::string old =
      "[" + video("aaaaaaaaaa1", "1") + "," + video("aaaaaaaaaa3", "3") + "," + video("aaaaaaaaaa2", "2") + "]";
  writeAll(path, old);
  FavoritesStore store(path);
  ASSERT_TRUE(store.isLoaded());
  ASSERT_EQ(store.folders().size(), 2u);
  EXPECT_TRUE(store.folders()[0].videos.empty());
  const auto& favorite = store.folders()[1].videos;
  ASSERT_EQ(favorite.size(), 3u);
  EXPECT_EQ(favorite[0].id, "aaaaaaaaaa3");
  EXPECT_EQ(favorite[1].id, "aaaaaaaaaa2");
  EXPECT_EQ(favorite[2].id, "aaaaaaaaaa1");
  // The backup holds the original bytes, so the old list can be recovered after the main file has
  // been rewritten.
  EXPECT_EQ(readAll(folder.path() / "favorites.json.single-folder-backup"), old);
  EXPECT_NE(readAll(path).find("\"folders\""), std::string::npos);
}

TEST(FavoritesStoreTest, NamesAreCheckedTrimmedAndCaseInsensitively) {
  TempFolder folder;
  writeAll(folder.path() / "favorites.json", R"({"folders":[]})");
  FavoritesStore store(folder.path() / "favorites.json");
  // The name is stored trimmed, and later comparisons work on that form without regard to case.
  const auto id = store.createFolder("  Music  ", std::nullopt, std::nullopt);
  ASSERT_TRUE(id);
  EXPECT_EQ(store.folder(*id)->name, "Music");
  EXPECT_EQ(store.nameError("music", std::nullopt), "已有同名收藏夹");
  // Passing a folder's own identifier leaves it out of the comparison, so a folder can keep its
  // name or change only its case.
  EXPECT_EQ(store.nameError("music", *id), std::nullopt);
  EXPECT_EQ(store.nameError("   ", std::nullopt), "请输入收藏夹名称");
  EXPECT_EQ(store.nameError(std::string(81, 'y'), std::nullopt), "名称不能超过 80 个字符");
  EXPECT_EQ(store.nameError(std::string(80, 'y'), std::nullopt), std::nullopt);
  // Icon names are matched exactly, so the capital letter makes the style invalid and no folder is
  // created.
  EXPECT_FALSE(store.createFolder("Other", "Star", std::nullopt));
  EXPECT_EQ(store.errorMessage(), "收藏夹样式无效。");
}

TEST(FavoritesStoreTest, MembershipKeepsSyncedFoldersHandAddedIDs) {
  TempFolder folder;
  writeAll(folder.path() / "favorites.json", R"({"folders":[]})");
  FavoritesStore store(folder.path() / "favorites.json");
  const auto a = *store.createFolder("A", std::nullopt, std::nullopt);
  const auto b = *store.createFolder("B", std::nullopt, std::nullopt);
  const FavoriteVideo v{"vvvvvvvvvv1", "T", "Au", 5};
  // The set names all the folders the video should be in afterwards, not folders to add: {a, b}
  // puts it in both and an empty set takes it out everywhere.
  ASSERT_TRUE(store.setMembership(v, {a}));
  const FavoriteVideo w{"vvvvvvvvvv2", "T", "Au", 6};
  ASSERT_TRUE(store.setMembership(w, {a, b}));
  // A newly added video goes to the front of the folder.
  EXPECT_EQ(store.folder(a)->videos.front().id, "vvvvvvvvvv2");
  EXPECT_EQ(store.folder(b)->videos.size(), 1u);
  EXPECT_FALSE(store.setMembership(FavoriteVideo{"short", "", "", 0}, {a}));
  // A well-formed identifier that belongs to no folder makes the whole change fail.
  EXPECT_FALSE(store.setMembership(v, {"00000000-0000-0000-0000-000000000000"}));
  ASSERT_TRUE(store.setMembership(w, {}));
  EXPECT_FALSE(store.contains("vvvvvvvvvv2"));
  // Moving onto itself or into its own place writes nothing.
  EXPECT_TRUE(store.moveFolder(a, a, false));
  // The last argument chooses the side: false means before b, where a already stands, and true
  // means after it, which gives b, a.
  EXPECT_TRUE(store.moveFolder(a, b, false));
  ASSERT_TRUE(store.moveFolder(a, b, true));
  EXPECT_EQ(store.folders()[0].id, b);
}

// The undo of a removal puts the video back in its place, once, and never into a folder that
// has gone.
TEST(FavoritesStoreTest, ARemovedVideoIsRestoredWhereItWas) {
  TempFolder folder;
  writeAll(folder.path() / "favorites.json", R"({"folders":[]})");
  FavoritesStore store(folder.path() / "favorites.json");
  const auto a = *store.createFolder("A", std::nullopt, std::nullopt);
  // Added last to first, because each new video goes to the front. The equal savedAt values show
  // that position, not time, sets the order.
  for (const char* id : {"vvvvvvvvvv3", "vvvvvvvvvv2", "vvvvvvvvvv1"})
    ASSERT_TRUE(store.setMembership(FavoriteVideo{id, "T", "Au", 5}, {a}));
  // Looks the folder up on each call, so it shows the list as it stands after the latest change.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const FavoriteVideo& v : store.folder(a)->videos) out.push_back(v.id);
    return out;
  };
  // The returned record carries the video, its folder and its index counted from the front, which
  // is what restore() needs to undo the removal.
  const auto removed = store.remove("vvvvvvvvvv2", a);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->index, 1u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"vvvvvvvvvv1", "vvvvvvvvvv3"}));
  ASSERT_TRUE(store.restore(*removed));
  EXPECT_EQ(ids(), (std::vector<std::string>{"vvvvvvvvvv1", "vvvvvvvvvv2", "vvvvvvvvvv3"}));
  EXPECT_EQ(store.folder(a)->videos[1], removed->video);
  EXPECT_FALSE(store.restore(*removed)) << "the video is there again";
  EXPECT_FALSE(store.remove("vvvvvvvvvv9", a)) << "a video the folder never held";

  // A removal from the end, restored after the folder shrank, goes last.
  const auto last = *store.remove("vvvvvvvvvv3", a);
  // vvvvvvvvvv3 was taken from index 2, but after this removal only one video is left. The restore
  // therefore has to settle for the end of the list, index 1.
  store.remove("vvvvvvvvvv2", a);
  ASSERT_TRUE(store.restore(last));
  EXPECT_EQ(ids(), (std::vector<std::string>{"vvvvvvvvvv1", "vvvvvvvvvv3"}));
  ASSERT_TRUE(store.deleteFolder(a));
  // The folder has gone, and an undo must not bring it back.
  EXPECT_FALSE(store.restore(last));
}

TEST(FavoritesStoreTest, FailedWriteLeavesListAndFile) {
  // Root is not bound by permission bits, so the write below would succeed and the test would
  // prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempFolder folder;
  const auto path = folder.path() / "favorites.json";
  writeAll(path, R"({"folders":[]})");
  FavoritesStore store(path);
  // Without write permission on the folder no new file can be created in it, while the existing
  // one stays readable for the final comparison.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(store.createFolder("New", std::nullopt, std::nullopt));
  // The new folder must not stay in memory either, or the list shown would differ from the one on
  // disk.
  EXPECT_TRUE(store.folders().empty());
  EXPECT_EQ(store.errorMessage(), "收藏夹保存失败，此次更改未生效。请检查磁盘空间和文件权限后重试。");
  EXPECT_EQ(readAll(path), R"({"folders":[]})");
}

// The account key and playlist identifier are fixed, so each call describes the same playlist at
// another moment. Only the title, the videos and the capture time vary, which lets a test rename
// it and still hit the same folder.
Orvel::Bridge::BrowserPlaylist playlist(const std::string& title, const std::vector<std::string>& ids,
                                        double capturedAt) {
  Orvel::Bridge::BrowserPlaylist p;
  p.accountKey = std::string(64, 'a');
  p.playlistID = "PL1";
  p.title = title;
  p.complete = true;
  p.capturedAt = capturedAt;
  for (const auto& id : ids) p.videos.push_back({id, "title " + id, "author"});
  return p;
}

// Reduces a folder to its video identifiers in order, for comparison with a plain list.
std::vector<std::string> ids(const FavoriteFolder& folder) {
  std::vector<std::string> out;
  for (const auto& v : folder.videos) out.push_back(v.id);
  return out;
}

TEST(BrowserPlaylistSyncTest, FollowsTheBrowserAndKeepsHandAddedVideos) {
  TempFolder folder;
  const auto path = folder.path() / "favorites.json";
  writeAll(path, R"({"folders":[]})");
  FavoritesStore store(path);
  const std::string a = "aaaaaaaaaaa", b = "bbbbbbbbbbb", x = "xxxxxxxxxxx";
  // The repeated a counts once, so three entries give 2 videos, in the order of their first
  // appearance.
  EXPECT_EQ(store.syncBrowserPlaylist(playlist("Music", {a, b, a}, 100)), 2);
  ASSERT_EQ(store.folders().size(), 1u);
  const auto id = store.folders()[0].id;
  EXPECT_EQ(store.folders()[0].name, "Music");
  EXPECT_EQ(ids(store.folders()[0]), (std::vector{a, b}));
  // Both videos came from the browser, so none is marked as added by hand.
  EXPECT_EQ(store.folders()[0].browserSync->localVideoIDs, std::vector<std::string>{});
  // x is now a video added by hand, which later syncs must not remove.
  ASSERT_TRUE(store.setMembership({x, "X", "", 1}, {id}));
  // The browser dropped a, so it goes; x stays, placed after the browser's videos. The result 1
  // counts the playlist's videos, not the 2 in the folder.
  EXPECT_EQ(store.syncBrowserPlaylist(playlist("Music", {b}, 200)), 1);
  EXPECT_EQ(ids(store.folders()[0]), (std::vector{b, x}));
  // Now the browser lists x too, so x takes the browser's position and is counted.
  EXPECT_EQ(store.syncBrowserPlaylist(playlist("Music", {x, b}, 300)), 2);
  EXPECT_EQ(ids(store.folders()[0]), (std::vector{x, b}));
  // The browser drops x again, yet it stays: having been listed for a while did not cancel its
  // mark as added by hand. The new title renames the same folder.
  EXPECT_EQ(store.syncBrowserPlaylist(playlist("Songs", {b}, 400)), 1);
  EXPECT_EQ(ids(store.folders()[0]), (std::vector{b, x}));
  EXPECT_EQ(store.folders()[0].name, "Songs");
  // An older capture changes nothing.
  const std::string bytes = readAll(path);
  // Time 350 is before the last accepted 400. The result 1 would fit either list, so the unchanged
  // bytes are what prove the capture was ignored.
  EXPECT_EQ(store.syncBrowserPlaylist(playlist("Old", {a}, 350)), 1);
  EXPECT_EQ(readAll(path), bytes);
}

TEST(BrowserPlaylistSyncTest, LongTitlesAreCutAndClashesNumbered) {
  TempFolder folder;
  writeAll(folder.path() / "favorites.json", R"({"folders":[]})");
  FavoritesStore store(folder.path() / "favorites.json");
  const std::string title(100, 'm');
  // Eighty capitals clash with the cut title of eighty small letters, as names are compared
  // without regard to case.
  ASSERT_TRUE(store.createFolder(std::string(80, 'M'), std::nullopt, std::nullopt));
  EXPECT_EQ(store.syncBrowserPlaylist(playlist(title, {"aaaaaaaaaaa"}, 1)), 1);
  // The suffix " (2)" takes 4 characters, so the title is cut to 76 to keep the name within 80.
  EXPECT_EQ(store.folders()[1].name, std::string(76, 'm') + " (2)");
  // An empty title falls back to a fixed name, since a folder cannot have a blank one.
  EXPECT_EQ(store.savePlaylist("playlist:P", "", {{"bbbbbbbbbbb", "", "", 1}}).has_value(), true);
  EXPECT_EQ(store.folders()[2].name, "YouTube Playlist");
  // The only video has an invalid identifier, so nothing is left to save and no folder is made.
  EXPECT_FALSE(store.savePlaylist("mix:Q", "Mix", {{"short", "", "", 1}}));
  EXPECT_EQ(store.errorMessage(), "播放列表中没有可保存的视频。");
}

// Icons and colours are optional and compared exactly, so #1D1D1F passes and #1d1d1f fails.
// Default icons are looked up by folder name after trimming and without regard to case; a name
// with no entry gets playlist.
TEST(FolderStyleTest, ValidityAndDefaultIcons) {
  using namespace FavoriteFolderStyle;
  EXPECT_TRUE(isValid(std::nullopt, std::nullopt));
  EXPECT_TRUE(isValid("star", "#1D1D1F"));
  EXPECT_FALSE(isValid("Star", std::nullopt));
  EXPECT_FALSE(isValid(std::nullopt, "#1d1d1f"));
  EXPECT_TRUE(isValid(std::nullopt, "#202124"));
  EXPECT_TRUE(isValid(std::nullopt, "#a1a1aa"));
  EXPECT_FALSE(isValid(std::nullopt, "#123456"));
  EXPECT_EQ(defaultIconName("  Watch Later "), "clock");
  EXPECT_EQ(defaultIconName("FAVORITES"), "star");
  EXPECT_EQ(defaultIconName("Music"), "playlist");
  EXPECT_EQ(defaultIconName("稍后观看"), "playlist");
  // The sizes are pinned, so adding or removing a choice means changing these numbers too.
  EXPECT_EQ(iconOptions().size(), 18u);
  EXPECT_EQ(colorOptions().size(), 18u);
}

}  // namespace
}  // namespace Nimbrel::Library
