// The data category's flows with the real stores on the test's files: export, import onto a
// fresh and onto a used library, merge, the limits that stop a merge before anything is written,
// a store that refuses, and the texts of the cache rows.
#include "app/settings/data_settings.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/library_files.hpp"
#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/settings/keyboard_shortcut_list.hpp"
#include "app/translations/app_language.hpp"
#include "app/translations/l10n.hpp"
#include "tests/app/library/library_test_folder.hpp"
#include "tests/app/run_task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Nimbrel::Settings {
namespace {

namespace fs = std::filesystem;
using Library::ChannelSubscription;
using Library::FavoriteFolder;
using Library::LocalDataArchive;
using LibraryTest::readAll;
using LibraryTest::writeAll;
namespace Transfer = Library::LocalDataTransfer;

// Makes a new id on each call, so two folders with the same name are still different folders. The
// videos share the fixed saving time 100, which keeps comparisons independent of the clock.
FavoriteFolder folder(const std::string& name, const std::vector<std::string>& videos = {}) {
  FavoriteFolder f{Library::newUUID(), name, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  for (const auto& v : videos) f.videos.push_back({v, "Title " + v, "Author", 100});
  return f;
}

ChannelSubscription channel(const std::string& id, const std::string& name, double at) {
  return {id, name, std::nullopt, at};
}

std::vector<std::string> names(const std::vector<FavoriteFolder>& folders) {
  std::vector<std::string> result;
  result.reserve(folders.size());
  for (const auto& f : folders) result.push_back(f.name);
  return result;
}

std::size_t filesIn(const fs::path& folder) {
  std::error_code error;
  // A folder that was never made counts as empty, so a test can ask for the number of copies
  // without knowing whether an import got that far.
  if (!fs::exists(folder, error)) return 0;
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// The settings window's three library objects over the files of one temporary data root.
class DataSettingsTest : public ::testing::Test {
 protected:
  DataSettingsTest() {
    imported_ = notices_.localDataImported.observe([this] { ++importedNotices_; });
  }
  // The callback uses this fixture's counter, so it is cut off before the members go.
  ~DataSettingsTest() override { imported_.disconnect(); }

  // The fixture does not create this folder, so its existence shows that a safety copy was begun.
  fs::path backups() const { return root_.path() / "Backups"; }
  fs::path file(const std::string& name) const { return root_.path() / name; }
  fs::path writeArchive(const LocalDataArchive& archive, const std::string& name = "backup.json") {
    writeAll(file(name), Transfer::encode(archive));
    return file(name);
  }
  // Reading is a task of the main loop; runTask turns the loop until it ends. What was read stays
  // pending in data_ when the user has to choose, and performImport or cancelImport takes it from
  // there.
  DataSettings::ImportStart readImport(const fs::path& file) {
    return NimbrelTest::runTask<DataSettings::ImportStart>(
        [&](const Platform::Cancellation&) { return data_.readImport(file); });
  }
  // The library as its files hold it, read by fresh stores.
  LocalDataArchive onDisk() {
    // New stores read the files again, so what the fixture's own stores hold in memory cannot hide
    // a failed write.
    Library::FavoritesStore f(file("favorites.json"));
    Library::ChannelSubscriptionStore s(file("subscriptions.json"));
    Platform::UserDefaults d(file("defaults.json"));
    WatchHistory h(d);
    // The first two fields are fixed, so two archives made here are equal exactly when their lists
    // are.
    LocalDataArchive a{1, 0, f.folders(), s.channels(), {}};
    for (const auto& e : h.entries())
      a.recentlyWatched.push_back({e.id, e.title, secondsSinceReferenceDate(e.watchedAt)});
    return a;
  }
  // A library with user data: one folder of our own beside the two defaults, one channel, one
  // watched video.
  void useLibrary() {
    // Keeps the default folders and adds one at the end; the merge test expects the names in this
    // order.
    auto folders = favorites_.folders();
    folders.push_back(folder("Mine", {"aaaaaaaaaaa"}));
    ASSERT_TRUE(favorites_.replaceAll(folders));
    // The channel id is "UC" and 22 more characters. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    ASSERT_TRUE(subscriptions_.replaceAll({channel("UC" + std::string(22, 'a'), "Own", 50)}));
    history_.record("aaaaaaaaaaa", "Watched here");
  }

  // Order matters: the stores take their paths from root_, history_ works on defaults_, and data_
  // is handed the three stores, so those have to be built before it and destroyed after it.
  LibraryTest::TempFolder root_;
  Library::FavoritesStore favorites_{file("favorites.json")};
  Library::ChannelSubscriptionStore subscriptions_{file("subscriptions.json")};
  Platform::UserDefaults defaults_{file("defaults.json")};
  WatchHistory history_{defaults_};
  NoticeCenter notices_;
  DataSettings data_{{favorites_, subscriptions_, history_}, backups(), notices_};
  int importedNotices_ = 0;
  sigc::connection imported_;
};

// Shares no video or channel with the library of useLibrary, so a merge has to add up both sides.
// Built once, it keeps its folder ids for the whole run, which lets the files be compared with it.
const LocalDataArchive kBackup{1,
                               0,
                               {folder("Music", {"bbbbbbbbbbb", "ccccccccccc"}), folder("Talks", {"ddddddddddd"})},
                               {channel("UC" + std::string(22, 'b'), "From backup", 10)},
                               {{"bbbbbbbbbbb", "From backup", 20}}};

TEST_F(DataSettingsTest, AFreshLibraryIsReplacedWithoutAskingAndStillBackedUp) {
  const LocalDataArchive before = onDisk();
  // The two folders a new store starts with do not count as user data, so the import may replace
  // them without a question.
  ASSERT_EQ(before.playlists.size(), 2u);
  const auto start = readImport(writeArchive(kBackup));
  EXPECT_FALSE(start.asksForChoice);
  ASSERT_TRUE(start.notice);
  EXPECT_EQ(start.notice->title, L10n::t("导入完成"));
  EXPECT_FALSE(data_.pendingImport());

  const LocalDataArchive after = onDisk();
  EXPECT_EQ(after.playlists, kBackup.playlists);
  EXPECT_EQ(after.subscriptions, kBackup.subscriptions);
  EXPECT_EQ(after.recentlyWatched, kBackup.recentlyWatched);
  EXPECT_EQ(importedNotices_, 1);
  // The safety copy holds the two default folders of before, and can itself be imported.
  ASSERT_EQ(filesIn(backups()), 1u);
  // The count was asserted just before, as an empty folder would give an end iterator, which must
  // not be dereferenced.
  const fs::path copy = fs::directory_iterator(backups())->path();
  EXPECT_TRUE(copy.filename().string().starts_with("Nimbrel-before-import-"));
  EXPECT_EQ(Transfer::decode(copy).playlists, before.playlists);
}

TEST_F(DataSettingsTest, MergingTwiceLeavesTheLibraryAsTheFirstMergeLeftIt) {
  useLibrary();
  const fs::path backup = writeArchive(kBackup);
  ASSERT_TRUE(readImport(backup).asksForChoice);
  ASSERT_TRUE(data_.pendingImport());
  EXPECT_EQ(data_.performImport(LocalDataImportMode::merge)->title, L10n::t("导入完成"));
  const LocalDataArchive once = onDisk();
  // Local folders come first, in their order, then the imported ones: 3 + 2 = 5.
  EXPECT_EQ(names(once.playlists), (std::vector<std::string>{"Watch Later", "Favorite", "Mine", "Music", "Talks"}));
  EXPECT_EQ(once.subscriptions.size(), 2u);
  EXPECT_EQ(once.recentlyWatched.size(), 2u);

  ASSERT_TRUE(readImport(backup).asksForChoice);
  EXPECT_EQ(data_.performImport(LocalDataImportMode::merge)->title, L10n::t("导入完成"));
  // The second merge finds what it brings already there, so the whole archive is compared, not
  // just the counts.
  EXPECT_EQ(onDisk(), once);
  // Both imports write a copy, and the second must not take the name of the first, although they
  // may fall in the same second.
  EXPECT_EQ(filesIn(backups()), 2u);
  EXPECT_EQ(importedNotices_, 2);
  // With nothing pending a second press does nothing.
  EXPECT_FALSE(data_.performImport(LocalDataImportMode::merge));
}

TEST_F(DataSettingsTest, ReplacingAUsedLibraryAsksAndCancellingWritesNothing) {
  useLibrary();
  const LocalDataArchive before = onDisk();
  ASSERT_TRUE(readImport(writeArchive(kBackup)).asksForChoice);
  data_.cancelImport();
  EXPECT_FALSE(data_.pendingImport());
  EXPECT_FALSE(data_.performImport(LocalDataImportMode::replace));
  EXPECT_EQ(onDisk(), before);
  EXPECT_EQ(filesIn(backups()), 0u);

  // Cancelling dropped the archive, so the file has to be read again before the replacement.
  ASSERT_TRUE(readImport(writeArchive(kBackup)).asksForChoice);
  data_.performImport(LocalDataImportMode::replace);
  EXPECT_EQ(names(onDisk().playlists), (std::vector<std::string>{"Music", "Talks"}));
  // The cancelled round left no copy, so the first file found is the one from this replacement.
  EXPECT_EQ(Transfer::decode(fs::directory_iterator(backups())->path()).playlists, before.playlists);
}

TEST_F(DataSettingsTest, AMergePastALimitWritesNothingNotEvenTheSafetyCopy) {
  // 300 folders here and 201 other ones in the backup: 501 together, one past the limit.
  std::vector<FavoriteFolder> local, imported;
  // The names differ, so no folder can be joined with another and the sum is really 501; either
  // half alone is within the limit.
  for (int i = 0; i < 300; ++i) local.push_back(folder("Here " + std::to_string(i)));
  for (int i = 0; i < 201; ++i) imported.push_back(folder("There " + std::to_string(i)));
  ASSERT_TRUE(favorites_.replaceAll(local));
  const std::string favoritesBefore = readAll(file("favorites.json"));
  ASSERT_TRUE(readImport(writeArchive({1, 0, imported, {}, {}})).asksForChoice);
  const auto notice = data_.performImport(LocalDataImportMode::merge);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, L10n::t("导入失败"));
  EXPECT_EQ(notice->message, Transfer::TransferError(Transfer::TransferError::Kind::invalidArchive).userMessage());
  EXPECT_FALSE(fs::exists(backups()));
  EXPECT_EQ(readAll(file("favorites.json")), favoritesBefore);
  EXPECT_EQ(importedNotices_, 0);
  // A failed import is over as well: a new attempt starts with reading the file.
  EXPECT_FALSE(data_.pendingImport());
}

TEST_F(DataSettingsTest, ARefusedHistoryPutsFavouritesAndSubscriptionsBack) {
  useLibrary();
  const LocalDataArchive before = onDisk();
  ASSERT_TRUE(readImport(writeArchive(kBackup)).asksForChoice);
  // The history's file can no longer be replaced: a folder with something in it stands where
  // the atomic write would rename its new file (this holds for root as well).
  fs::remove(file("defaults.json"));
  fs::create_directories(file("defaults.json") / "in-the-way");
  const auto notice = data_.performImport(LocalDataImportMode::replace);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, L10n::t("导入失败"));
  EXPECT_EQ(notice->message, Transfer::TransferError(Transfer::TransferError::Kind::writeFailed).userMessage());
  // onDisk cannot be used here, because it would open defaults.json, which is now a folder.
  Library::FavoritesStore favorites(file("favorites.json"));
  Library::ChannelSubscriptionStore subscriptions(file("subscriptions.json"));
  EXPECT_EQ(favorites.folders(), before.playlists);
  EXPECT_EQ(subscriptions.channels(), before.subscriptions);
  EXPECT_EQ(importedNotices_, 0);
  // The safety copy stays and holds the library of before.
  ASSERT_EQ(filesIn(backups()), 1u);
  EXPECT_EQ(Transfer::decode(fs::directory_iterator(backups())->path()).playlists, before.playlists);
}

TEST_F(DataSettingsTest, FilesThatAreNoArchiveLeaveNothingPending) {
  useLibrary();
  const LocalDataArchive before = onDisk();
  writeAll(file("empty.json"), "");
  writeAll(file("text.json"), "not json at all");
  // Complete apart from its version, so the version alone causes the refusal. The missing.json
  // named below is not written at all.
  writeAll(
      file("version.json"),
      R"({"formatVersion":2,"exportedAt":"2026-01-01T00:00:00Z","playlists":[],"subscriptions":[],"recentlyWatched":[]})");
  for (const char* name : {"empty.json", "text.json", "version.json", "missing.json"}) {
    const auto start = readImport(file(name));
    EXPECT_FALSE(start.asksForChoice) << name;
    ASSERT_TRUE(start.notice) << name;
    EXPECT_EQ(start.notice->title, L10n::t("无法导入")) << name;
    EXPECT_FALSE(start.notice->message.empty()) << name;
    EXPECT_FALSE(data_.pendingImport()) << name;
  }
  EXPECT_EQ(onDisk(), before);
  EXPECT_FALSE(fs::exists(backups()));
}

TEST_F(DataSettingsTest, ExportWritesWhatTheFilesHoldNowAndReadsBack) {
  useLibrary();
  // A change made by the main window's own store after this window was opened.
  Library::ChannelSubscriptionStore mainWindow(file("subscriptions.json"));
  ASSERT_TRUE(mainWindow.replaceAll({channel("UC" + std::string(22, 'c'), "Added elsewhere", 60)}));
  // subscriptions_ was last given "Own"; finding "Added elsewhere" shows that the export reads the
  // files again.
  auto prepared = data_.prepareExport();
  ASSERT_TRUE(std::holds_alternative<LocalDataArchive>(prepared));
  const LocalDataArchive& archive = std::get<LocalDataArchive>(prepared);
  EXPECT_EQ(archive.subscriptions.front().name, "Added elsewhere");
  // The folder out does not exist yet, so writing the export has to create it.
  EXPECT_EQ(data_.writeExport(archive, file("out/export.json")).title, L10n::t("导出完成"));
  const LocalDataArchive read = Transfer::decode(file("out/export.json"));
  EXPECT_EQ(read.playlists, archive.playlists);
  EXPECT_EQ(read.recentlyWatched.front().id, "aaaaaaaaaaa");
  // A place that cannot be written reports the failure.
  fs::create_directories(file("taken.json") / "x");
  EXPECT_EQ(data_.writeExport(archive, file("taken.json")).title, L10n::t("导出失败"));

  // A favourites file that cannot be read stops the export before the panel.
  writeAll(file("favorites.json"), "{broken");
  // Assigning to prepared ends the object that the reference archive leads to, so archive must not
  // be used from here on.
  prepared = data_.prepareExport();
  ASSERT_TRUE(std::holds_alternative<TransferNotice>(prepared));
  EXPECT_EQ(std::get<TransferNotice>(prepared).title, L10n::t("无法导出"));
}

// Takes the place of the real cache with values a test sets freely. With failure set, removeAll
// throws before touching the counts, so the cache stays as it was and the text can be followed
// into the notice.
class FakeVideoCache : public VideoCacheSummary {
 public:
  std::size_t entryCount() const override { return count; }
  std::int64_t totalByteCount() const override { return bytes; }
  bool isBusy() const override { return busy; }
  void removeAll() override {
    if (failure) throw std::runtime_error(*failure);
    count = 0;
    bytes = 0;
    changed.emit();
  }
  std::size_t count = 0;
  std::int64_t bytes = 0;
  bool busy = false;
  std::optional<std::string> failure;
};

TEST(VideoCacheRowTest, ClearsOnlyWhenSomethingIsCachedAndNothingIsBusy) {
  FakeVideoCache cache;
  EXPECT_FALSE(canClearVideoCache(cache));
  cache.count = 3;
  cache.bytes = 1'234'567'890;
  EXPECT_TRUE(canClearVideoCache(cache));
  cache.busy = true;
  EXPECT_FALSE(canClearVideoCache(cache));
  cache.busy = false;
  // The confirmation counts the entries there are when it is shown.
  EXPECT_EQ(clearVideoCacheMessage(cache.count),
            L10n::t("将删除 3 个已缓存视频。收藏夹、订阅和观看记录不会受到影响。"));
  EXPECT_EQ(clearVideoCache(cache).title, L10n::t("清理完成"));
  EXPECT_EQ(cache.count, 0u);
  cache.count = 1;
  cache.failure = "disk on fire";
  const TransferNotice failed = clearVideoCache(cache);
  EXPECT_EQ(failed.title, L10n::t("无法清除视频缓存"));
  EXPECT_EQ(failed.message, "disk on fire");
  // Two equal notices are two notices.
  EXPECT_NE(clearVideoCache(cache).id, failed.id);
}

// Units step by 1000, and rounding can carry into the next unit: 999,600 bytes would round to 1000
// KB and so read 1 MB. Kilobytes have no decimals, megabytes up to one, gigabytes up to two, and
// closing zeros go, as in 5 GB. A single byte still shows as 1 KB, while a negative size shows as
// zero.
TEST(CacheRowTextTest, SizesInDecimalUnitsFromKilobytesUp) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "0 KB"},
                                                        {1, "1 KB"},
                                                        {499, "1 KB"},
                                                        {1'500, "2 KB"},
                                                        {999'000, "999 KB"},
                                                        {999'600, "1 MB"},
                                                        {1'000'000, "1 MB"},
                                                        {3'450'000, "3.5 MB"},
                                                        {314'572'800, "314.6 MB"},
                                                        {1'234'567'890, "1.23 GB"},
                                                        {5'000'000'000, "5 GB"},
                                                        {-5, "0 KB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byteCountText(bytes), text) << bytes;
}

TEST(CacheRowTextTest, ComposedTextsTranslateTheirFixedPartsAndKeepTheValues) {
  const std::string image = "封面、头像和横幅 · 已使用 12.5 MB / 300 MB";
  const std::string videos = "3 个视频 · 1.23 GB";
  const std::string confirm = "将删除 3 个已缓存视频。收藏夹、订阅和观看记录不会受到影响。";
  // The catalogue languages need the resource bundle; the window tests show them.
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese, AppLanguage::zhHant}) {
    // The texts arrive already composed with their values, so the translation has to recognise the
    // fixed parts around the numbers.
    for (const std::string& text : {image, videos, confirm}) {
      const std::string translated = L10n::t(text, language);
      EXPECT_NE(translated, text) << rawValue(language) << ": " << text;
      // The numbers must survive: the first text has its 3 in 300 MB, the other two as the count.
      EXPECT_TRUE(translated.find('3') != std::string::npos || translated.find("12.5 MB") != std::string::npos)
          << rawValue(language) << ": " << translated;
    }
  }
  EXPECT_EQ(L10n::t(videos, AppLanguage::english), "3 videos · 1.23 GB");
}

TEST(BackupFileNameTest, LocalGregorianDateWithAsciiDigits) {
  // tm counts years from 1900 and months from 0, so 2 is March. With tm_isdst at -1, mktime works
  // out summer time for the local zone itself.
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 1;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  const auto noon = std::chrono::system_clock::from_time_t(std::mktime(&day));
  // Starting from noon leaves room for the second call: eleven hours later it is 23:00 on the same
  // day.
  EXPECT_EQ(backupFileName(noon), "Nimbrel-Backup-2026-03-01.json");
  // Twice on one day: the same name.
  EXPECT_EQ(backupFileName(noon + std::chrono::hours(11)), "Nimbrel-Backup-2026-03-01.json");
}

TEST(KeyboardShortcutListTest, FollowsTheInterfaceLanguageButNotTheKeys) {
  // keyboardShortcutSections takes no defaults, so the language has to be set in the ones shared
  // by the whole test program.
  Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
  const auto sections = keyboardShortcutSections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].items.size(), 9u);
  EXPECT_EQ(sections[1].items.size(), 4u);
  EXPECT_EQ(sections[2].items.size(), 7u);
  EXPECT_EQ(sections[0].items[0].keys, (std::vector<std::string>{"/", "?"}));
  EXPECT_EQ(sections[1].items[1].keys, (std::vector<std::string>{"Ctrl+2 – Ctrl+8"}));

  defaults.set(Platform::Settings::appLanguage.key, rawValue(AppLanguage::english));
  const auto english = keyboardShortcutSections();
  // Removed at once, because the shared value would change the language for tests that run later.
  defaults.remove(Platform::Settings::appLanguage.key);
  EXPECT_EQ(english[0].title, L10n::t("导航", AppLanguage::english));
  EXPECT_NE(english[0].title, sections[0].title);
  // The space key is named by a word, so its name is translated; it is the one exception skipped
  // in the loop below.
  EXPECT_EQ(english[2].items[0].keys, (std::vector<std::string>{L10n::t("空格", AppLanguage::english)}));
  for (std::size_t s = 0; s < sections.size(); ++s)
    for (std::size_t i = 0; i < sections[s].items.size(); ++i) {
      EXPECT_NE(english[s].items[i].title, sections[s].items[i].title);
      if (s != 2 || i != 0) {
        EXPECT_EQ(english[s].items[i].keys, sections[s].items[i].keys);
      }
    }
}

// The shortcuts window shows every key of the list through GTK's accelerator names.
TEST(KeyboardShortcutListTest, EveryKeyHasAGtkAccelerator) {
  for (const KeyboardShortcutSection& section : keyboardShortcutSections())
    for (const KeyboardShortcutItem& item : section.items) EXPECT_TRUE(gtkAccelerators(item)) << item.title;
  // want is empty when a key has no accelerator name. Several keys are joined with a space, a
  // range is written with "...", and signs get their GTK names: "?" gives question and "←" gives
  // Left.
  struct AcceleratorCase {
    std::vector<std::string> keys;
    std::optional<std::string> want;
  };
  for (const AcceleratorCase& c :
       {AcceleratorCase{{"Ctrl+K", "Ctrl+F"}, "<Control>k <Control>f"},
        AcceleratorCase{{"Ctrl+2 – Ctrl+8"}, "<Control>2...<Control>8"},
        AcceleratorCase{{"Alt+←", "?"}, "<Alt>Left question"}, AcceleratorCase{{L10n::t("空格")}, "space"},
        AcceleratorCase{{"Ctrl+é"}, std::nullopt}})
    EXPECT_EQ(gtkAccelerators({"", c.keys}), c.want) << c.keys.front();
}

// A backup near the size bound (230,000 videos, written compactly) is decoded and checked off
// the main loop: the loop keeps turning while it is read, and the archive waits whole.
TEST_F(DataSettingsTest, ALargeBackupIsReadWhileTheMainLoopTurns) {
  // A library in use makes the import ask, which leaves the archive pending to be counted.
  useLibrary();
  constexpr std::size_t kFolders = 460;
  constexpr std::size_t kPerFolder = 500;
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text = R"({"formatVersion":1,"exportedAt":"2026-01-01T00:00:00Z","playlists":[)";
  for (std::size_t f = 0; f < kFolders; ++f) {
    text += (f ? ",{\"id\":\"" : "{\"id\":\"") + Library::newUUID() + R"(","name":"F)" + std::to_string(f) +
            R"(","videos":[)";
    for (std::size_t v = 0; v < kPerFolder; ++v) {
      std::string id(11, 'A');
      // Writes the video's running number in base 64 from the right, which makes the ids unique:
      // 65 is 1 × 64 + 1 and gives "AAAAAAAAABB", while 0 keeps the eleven As.
      for (std::size_t n = f * kPerFolder + v, i = 0; n > 0; n /= 64, ++i) id[10 - i] = kDigits[n % 64];
      text += (v ? "," : "") + (R"({"id":")" + id + R"(","title":"t","author":"a","savedAt":"2026-01-01T00:00:00Z"})");
    }
    text += "]}";
  }
  text += R"(],"subscriptions":[],"recentlyWatched":[]})";
  // A file past the bound could be refused for its size, and the test would then say nothing about
  // the reading.
  ASSERT_LE(text.size(), Transfer::kMaxArchiveBytes);
  writeAll(file("large.json"), text);

  int turns = 0;
  // The timer can fire only while the loop turns, so the count stands still when reading blocks
  // the loop.
  const guint ticker = g_timeout_add(
      1,
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &turns);
  const auto start = NimbrelTest::runTask<DataSettings::ImportStart>(
      [&](const Platform::Cancellation&) -> Platform::Task<DataSettings::ImportStart> {
        // This coroutine gets what it needs as parameters and captures nothing, because captures
        // would live in the lambda, a temporary that is gone before the coroutine ends. The path
        // is taken by value for the same reason; data and turns refer to objects that outlive
        // runTask.
        return [](DataSettings& data, fs::path path, int& turns) -> Platform::Task<DataSettings::ImportStart> {
          // Taken just before the await, so ticks from before the reading do not count.
          const int before = turns;
          DataSettings::ImportStart start = co_await data.readImport(path);
          EXPECT_GT(turns, before) << "the main loop stood still while the backup was read";
          co_return start;
        }(data_, file("large.json"), turns);
      });
  // The callback keeps asking to go on and writes to a local variable, so it has to be removed by
  // hand before the test ends.
  g_source_remove(ticker);
  EXPECT_TRUE(start.asksForChoice) << (start.notice ? start.notice->message : "");
  ASSERT_TRUE(data_.pendingImport());
  std::size_t videos = 0;
  for (const auto& f : data_.pendingImport()->playlists) videos += f.videos.size();
  EXPECT_EQ(videos, kFolders * kPerFolder);
  data_.cancelImport();
}

}  // namespace
}  // namespace Nimbrel::Settings
