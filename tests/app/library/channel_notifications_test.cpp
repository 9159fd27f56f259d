/*
 * Checks the notification store against real files in temporary folders: what it accepts on
 * loading, what it writes, and how it behaves when reading or writing fails. Helpers build records
 * and whole documents as JSON text, so a test can place an invalid file on disk before
 * constructing the store, which loads in its constructor. A second store opened on the same path
 * shows what actually reached the disk. The remaining tests cover values derived from one record
 * and the pruning of known channels, and need no file.
 */
#include "app/library/channel_notifications.hpp"

#include "tests/app/library/library_test_folder.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <sys/stat.h>

namespace Nimbrel::Library {
namespace {

using LibraryTest::readAll;
using LibraryTest::TempFolder;
using LibraryTest::writeAll;

// Both texts are compared exactly. The first reports a file that could not be read and was kept,
// the second a change that could not be saved and did not take effect.
constexpr char kReadMessage[] = "无法读取频道通知，原文件已保留。";
constexpr char kSaveMessage[] = "频道通知保存失败，此次更改未生效。";

// A valid unread record detected at 1000. Its id is the channel and the video joined by a colon,
// so two calls with the same pair give colliding ids.
ChannelUpdateNotification record(const std::string& channel, const std::string& video,
                                 std::optional<Date> publishedAt = std::nullopt) {
  return {channel + ":" + video,
          video,
          "Title " + video,
          channel,
          "Channel " + channel,
          publishedAt,
          std::nullopt,
          1000,
          false};
}

// An 11-character video id made of `n`.
std::string videoID(std::size_t n) {
  std::string id = "v" + std::to_string(n);
  // Underscores fill the rest: 12 becomes "v12________". They are not digits, so the small numbers
  // used here stay distinct after padding.
  id.resize(11, '_');
  return id;
}

// Encoding does not validate, which lets the tests write records that the store must refuse to
// load.
std::string recordJSON(const ChannelUpdateNotification& notification) {
  return boost::json::serialize(ChannelNotificationsJSON::encode(notification));
}

// The arguments are pasted in as raw JSON. `notifications` is the inside of the list, without
// brackets, and `extra` has to bring its own leading comma.
std::string documentJSON(const std::string& notifications, const std::string& known = "{}",
                         const std::string& extra = "") {
  return R"({"notifications":[)" + notifications + R"(],"knownVideoIDsByChannel":)" + known + extra + "}";
}

// The label becomes part of the test's name, so it has to be unique and made of letters and
// digits.
struct FileCase {
  std::string label;
  std::string content;
  bool loads;
};

class NotificationsFileTest : public testing::TestWithParam<FileCase> {};

// One bad value makes the store reject the whole file: it shows no records at all rather than the
// valid ones.
TEST_P(NotificationsFileTest, ValidFilesLoadAndOthersStayUntouched) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  writeAll(path, GetParam().content);
  ChannelNotificationStore store(path, nullptr);
  EXPECT_EQ(store.isLoaded(), GetParam().loads);
  if (!GetParam().loads) {
    EXPECT_EQ(store.errorMessage(), kReadMessage);
    EXPECT_TRUE(store.notifications().empty());
    // Changes on an unloaded store must not write. A save here would replace the unreadable file
    // with an empty document and lose what the user could still recover.
    store.markAllRead();
    store.markRead("c:" + videoID(0));
    EXPECT_EQ(readAll(path), GetParam().content);
    EXPECT_FALSE(store.isLoaded());
  } else {
    EXPECT_EQ(store.errorMessage(), std::nullopt);
  }
}

// The ids differ from record to record, so a refusal at 201 comes from the count and not from a
// duplicate.
std::string records(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += (i ? "," : "") + recordJSON(record("c", videoID(i)));
  }
  return out;
}

std::string knownChannels(std::size_t count) {
  std::string out = "{";
  // Two channels give {"c0":[],"c1":[]}; the comma goes before each entry except the first.
  for (std::size_t i = 0; i < count; ++i) out += (i ? ",\"c" : "\"c") + std::to_string(i) + "\":[]";
  return out + "}";
}

// One channel "c" with `count` distinct video ids, to reach the limit per channel.
std::string knownIDs(std::size_t count) {
  std::string out = R"({"c":[)";
  for (std::size_t i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + videoID(i) + "\"";
  return out + "]}";
}

// The record is taken by value, so the shared `base` stays as it is. The id is not rebuilt after
// the change, so a changed video or channel no longer agrees with it.
std::string withField(ChannelUpdateNotification notification, void (*change)(ChannelUpdateNotification&)) {
  change(notification);
  return recordJSON(notification);
}

// The valid starting point for the one-field changes below; tests that alter it work on a copy.
const auto base = record("c", "dQw4w9WgXcQ");

// Limits come in pairs, the largest accepted value and the first refused one: 200 and 201 records,
// 30 and 31 ids in a channel, 10,000 and 10,001 channels. id300 loads although its id no longer
// matches channel and video, so the loader does not compare them. name201Padded has 199 letters
// and two spaces: the length counts before trimming, while blankName shows that blanks alone do
// not make a name. nullOptionals shows that null stands for an absent optional, that unknown keys
// are ignored and that dates may be negative.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, NotificationsFileTest,
    testing::Values(
        FileCase{"empty", documentJSON(""), true}, FileCase{"records200", documentJSON(records(200)), true},
        FileCase{"records201", documentJSON(records(201)), false},
        FileCase{"sameIdTwice", documentJSON(recordJSON(base) + "," + recordJSON(base)), false},
        FileCase{"videoID10", documentJSON(withField(base, [](auto& n) { n.videoID = "dQw4w9WgXc"; })), false},
        FileCase{"videoIDStop", documentJSON(withField(base, [](auto& n) { n.videoID = "dQw4w9WgX.Q"; })), false},
        FileCase{"id300", documentJSON(withField(base, [](auto& n) { n.id = std::string(300, 'i'); })), true},
        FileCase{"id301", documentJSON(withField(base, [](auto& n) { n.id = std::string(301, 'i'); })), false},
        FileCase{"emptyId", documentJSON(withField(base, [](auto& n) { n.id.clear(); })), false},
        FileCase{"channelID128", documentJSON(withField(base, [](auto& n) { n.channelID = std::string(128, 'c'); })),
                 true},
        FileCase{"channelID129", documentJSON(withField(base, [](auto& n) { n.channelID = std::string(129, 'c'); })),
                 false},
        FileCase{"blankName", documentJSON(withField(base, [](auto& n) { n.channelName = " \n "; })), false},
        FileCase{"name200", documentJSON(withField(base, [](auto& n) { n.channelName = std::string(200, 'n'); })),
                 true},
        FileCase{"name201Padded",
                 documentJSON(withField(base, [](auto& n) { n.channelName = " " + std::string(199, 'n') + " "; })),
                 false},
        FileCase{"name200Graphemes",
                 documentJSON(withField(base,
                                        [](auto& n) {
                                          n.channelName.clear();
                                          // Each round adds a letter and a combining accent, which
                                          // are three bytes and two code points but one visible
                                          // character. The name has 600 bytes and still loads, so
                                          // the limit of 200 counts visible characters.
                                          for (int i = 0; i < 200; ++i) n.channelName += "e\u0301";
                                        })),
                 true},
        FileCase{"title500", documentJSON(withField(base, [](auto& n) { n.videoTitle = std::string(500, 't'); })),
                 true},
        FileCase{"title501", documentJSON(withField(base, [](auto& n) { n.videoTitle = std::string(501, 't'); })),
                 false},
        FileCase{"blankTitle", documentJSON(withField(base, [](auto& n) { n.videoTitle = "  "; })), false},
        FileCase{"channels10000", documentJSON("", knownChannels(10'000)), true},
        FileCase{"channels10001", documentJSON("", knownChannels(10'001)), false},
        FileCase{"channelKey128", documentJSON("", "{\"" + std::string(128, 'k') + "\":[]}"), true},
        FileCase{"channelKey129", documentJSON("", "{\"" + std::string(129, 'k') + "\":[]}"), false},
        FileCase{"emptyChannelKey", documentJSON("", R"({"":[]})"), false},
        FileCase{"ids30", documentJSON("", knownIDs(30)), true},
        FileCase{"ids31", documentJSON("", knownIDs(31)), false},
        FileCase{"idTwice", documentJSON("", R"({"c":["dQw4w9WgXcQ","dQw4w9WgXcQ"]})"), false},
        FileCase{"id10", documentJSON("", R"({"c":["dQw4w9WgXc"]})"), false},
        FileCase{"idNumber", documentJSON("", R"({"c":[12345678901]})"), false},
        FileCase{"mapAsList", documentJSON("", "[]"), false},
        FileCase{
            "nullOptionals",
            documentJSON(
                R"({"id":"c:dQw4w9WgXcQ","videoID":"dQw4w9WgXcQ","videoTitle":"T","channelID":"c","channelName":"C","publishedAt":null,"publishedText":null,"detectedAt":-5.5,"isRead":true,"other":1})",
                "{}", R"(,"lastCheckedAt":null)"),
            true},
        FileCase{
            "missingIsRead",
            documentJSON(
                R"({"id":"c:dQw4w9WgXcQ","videoID":"dQw4w9WgXcQ","videoTitle":"T","channelID":"c","channelName":"C","detectedAt":1})"),
            false},
        FileCase{
            "readAsNumber",
            documentJSON(
                R"({"id":"c:dQw4w9WgXcQ","videoID":"dQw4w9WgXcQ","videoTitle":"T","channelID":"c","channelName":"C","detectedAt":1,"isRead":0})"),
            false},
        FileCase{
            "dateAsText",
            documentJSON(
                R"({"id":"c:dQw4w9WgXcQ","videoID":"dQw4w9WgXcQ","videoTitle":"T","channelID":"c","channelName":"C","detectedAt":"1","isRead":false})"),
            false},
        FileCase{"lastCheckedAsText", documentJSON("", "{}", R"(,"lastCheckedAt":"x")"), false},
        FileCase{"missingMap", R"({"notifications":[]})", false},
        FileCase{"missingList", R"({"knownVideoIDsByChannel":{}})", false},
        FileCase{"duplicateKey", R"({"notifications":[],"notifications":[],"knownVideoIDsByChannel":{}})", false},
        FileCase{"trailingComma", R"({"notifications":[],"knownVideoIDsByChannel":{},})", false},
        FileCase{"notJSON", "channel", false}, FileCase{"emptyFile", "", false}),
    [](const auto& info) { return info.param.label; });

TEST(ChannelNotificationStoreTest, FirstStartWritesAnEmptyPrivateFile) {
  TempFolder folder;
  const auto path = folder.path() / "data" / "channel-notifications.json";
  ChannelNotificationStore store(path, nullptr);
  EXPECT_TRUE(store.isLoaded());
  EXPECT_EQ(store.errorMessage(), std::nullopt);
  EXPECT_EQ(store.lastCheckedAt(), std::nullopt);
  // The keys are sorted, and lastCheckedAt is left out rather than written as null because no
  // check has run yet.
  EXPECT_EQ(readAll(path), "{\n  \"knownVideoIDsByChannel\": {},\n  \"notifications\": []\n}");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // and nobody else has access. The folder, which the store had to create, also needs the owner's
  // execute bit to be entered.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// No folder can be made inside /proc, whatever the rights of the test.
TEST(ChannelNotificationStoreTest, MissingFileThatCannotBeCreatedStaysUnloaded) {
  ChannelNotificationStore store("/proc/self/nimbrel-data/channel-notifications.json", nullptr);
  EXPECT_FALSE(store.isLoaded());
  // The message is the one for saving, because a missing file is not a reading error: the store
  // tries to create it, and that is the step that fails.
  EXPECT_EQ(store.errorMessage(), kSaveMessage);
}

// A store that lets the tests save as the update check does.
class SavingStore : public ChannelNotificationStore {
 public:
  using ChannelNotificationStore::ChannelNotificationStore;
  using ChannelNotificationStore::save;
};

// Saves through one store and reads through another, so the comparison covers both the encoder and
// the decoder.
TEST(ChannelNotificationStoreTest, RoundTripKeepsEveryFieldAndSortedKeys) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  SavingStore store(path, nullptr);
  auto early = record("UCa", "dQw4w9WgXcQ", -86'400.25);  // before 2001
  early.publishedText = "1 day ago";
  // This and the other fractions used here are exact in binary, so the values can be compared for
  // equality after passing through text.
  early.detectedAt = 0.125;
  auto late = record("UCb", "abcdefghijk", 5e8);
  late.isRead = true;
  const KnownVideoIDs known{{"UCb", {"abcdefghijk"}}, {"UCa", {}}};
  // The records are given newest first, the order in which the store shows them, so the reread
  // list can be compared directly. The channels are given out of order to show that the file sorts
  // them.
  ASSERT_TRUE(store.save({late, early}, known, 123.5));
  ChannelNotificationStore reread(path, nullptr);
  ASSERT_TRUE(reread.isLoaded());
  EXPECT_EQ(reread.notifications(), (std::vector{late, early}));
  EXPECT_EQ(reread.knownVideoIDsByChannel(), known);
  EXPECT_EQ(reread.lastCheckedAt(), 123.5);
  const std::string text = readAll(path);
  EXPECT_NE(text.find("\"publishedAt\": -86400.25"), std::string::npos) << text;
  EXPECT_LT(text.find("\"knownVideoIDsByChannel\""), text.find("\"lastCheckedAt\""));
  EXPECT_LT(text.find("\"lastCheckedAt\""), text.find("\"notifications\""));
  EXPECT_LT(text.find("\"UCa\""), text.find("\"UCb\""));
  const std::array keys{"channelID",   "channelName",   "detectedAt", "id",        "isRead",
                        "publishedAt", "publishedText", "videoID",    "videoTitle"};
  // channelID sorts first within a record, so the search for the other keys starts here and skips
  // the keys of records before this one.
  const auto recordStart = text.find("\"channelID\": \"UCa\"");
  std::size_t previous = recordStart;
  for (const char* key : keys) {
    const auto at = text.find("\"" + std::string(key) + "\"", recordStart);
    // The first key is found at the starting point itself, hence "at least" and not "greater".
    EXPECT_GE(at, previous) << key;
    previous = at;
  }
}

// A refused save has to leave the records, the time of the last check and the bytes on disk as
// they were; the error message is what changes.
TEST(ChannelNotificationStoreTest, RefusedSaveChangesNothing) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  SavingStore store(path, nullptr);
  ASSERT_TRUE(store.save({record("c", "dQw4w9WgXcQ")}, {{"c", {"dQw4w9WgXcQ"}}}, 1));
  const std::string before = readAll(path);
  const auto notifications = store.notifications();
  // Two records of one video on one channel share an id.
  EXPECT_FALSE(store.save({record("c", "abcdefghijk"), record("c", "abcdefghijk")}, {}, 2));
  EXPECT_EQ(store.errorMessage(), kSaveMessage);
  EXPECT_EQ(store.notifications(), notifications);
  EXPECT_EQ(store.lastCheckedAt(), 1);
  EXPECT_EQ(readAll(path), before);
  std::vector<ChannelUpdateNotification> tooMany;
  // 201 distinct records fail on the count alone. With one removed, the same list is accepted, and
  // the success also clears the earlier message.
  for (std::size_t i = 0; i < 201; ++i) tooMany.push_back(record("c", videoID(i)));
  EXPECT_FALSE(store.save(tooMany, {}, 2));
  tooMany.pop_back();
  EXPECT_TRUE(store.save(tooMany, {}, 2));
  EXPECT_EQ(store.errorMessage(), std::nullopt);
  EXPECT_EQ(store.notifications().size(), 200u);
}

TEST(ChannelNotificationStoreTest, MarksWriteOnlyWhenSomethingChanges) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  auto first = record("UCa", "dQw4w9WgXcQ", 300);
  auto second = record("UCb", "dQw4w9WgXcQ", 200);
  auto read = record("UCc", "abcdefghijk", 100);
  read.isRead = true;
  // The file order is second, read, first, while the store sorts by publication date, newest
  // first. The indexes below therefore mean first (300), second (200) and read (100).
  writeAll(path, documentJSON(recordJSON(second) + "," + recordJSON(read) + "," + recordJSON(first)));
  ChannelNotificationStore store(path, nullptr);
  ASSERT_TRUE(store.isLoaded());
  ASSERT_EQ(store.notifications().size(), 3u);
  EXPECT_EQ(store.notifications()[0].id, first.id);
  // Runs an action and tells whether the file was left alone. Setting the modification time back
  // an hour makes even a rewrite of identical bytes visible, which a comparison of contents, or of
  // two times close together, could miss.
  const auto untouched = [&](auto action) {
    const auto before = std::filesystem::last_write_time(path);
    const std::string bytes = readAll(path);
    std::filesystem::last_write_time(path, before - std::chrono::hours(1));
    action();
    const bool same = std::filesystem::last_write_time(path) == before - std::chrono::hours(1);
    EXPECT_EQ(readAll(path), bytes);
    return same;
  };
  // Three calls with nothing to change: an unknown id, a record that is already read, and a video
  // without a record.
  EXPECT_TRUE(untouched([&] { store.markRead("UCz:dQw4w9WgXcQ"); }));
  EXPECT_TRUE(untouched([&] { store.markRead(read.id); }));
  EXPECT_TRUE(untouched([&] { store.markVideoRead("zzzzzzzzzzz"); }));
  // Two records carry this video, on UCa and UCb. Only the first in the store's order is marked,
  // so the second stays unread.
  store.markVideoRead("dQw4w9WgXcQ");
  EXPECT_TRUE(store.notifications()[0].isRead);
  EXPECT_FALSE(store.notifications()[1].isRead);
  // Opened before markAllRead, so it proves that the single mark was written by itself.
  ChannelNotificationStore reread(path, nullptr);
  EXPECT_TRUE(reread.notifications()[0].isRead);
  store.markAllRead();
  EXPECT_TRUE(
      std::all_of(store.notifications().begin(), store.notifications().end(), [](const auto& n) { return n.isRead; }));
  EXPECT_TRUE(untouched([&] { store.markAllRead(); }));
  EXPECT_EQ(ChannelNotificationStore(path, nullptr).notifications(), store.notifications());
}

// A mark has to take effect in memory and on disk together or not at all.
TEST(ChannelNotificationStoreTest, FailedWriteLeavesTheRecordUnread) {
  TempFolder folder;
  const auto path = folder.path() / "data" / "channel-notifications.json";
  std::filesystem::create_directory(folder.path() / "data");
  writeAll(path, documentJSON(recordJSON(base)));
  ChannelNotificationStore store(path, nullptr);
  ASSERT_TRUE(store.isLoaded());
  // The folder gives way to a regular file, so no write can reach the store's path.
  std::filesystem::remove_all(folder.path() / "data");
  writeAll(folder.path() / "data", "");
  store.markRead(base.id);
  // The record is unread again because the save failed. The store still counts as loaded, since
  // what it holds is valid and a later change can try again.
  EXPECT_FALSE(store.notifications()[0].isRead);
  EXPECT_EQ(store.errorMessage(), kSaveMessage);
  EXPECT_TRUE(store.isLoaded());
}

TEST(ChannelNotificationStoreTest, ADamagedFileIsReadAgainOnlyByReload) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  writeAll(path, documentJSON(withField(base, [](auto& n) { n.videoID = "short"; })));
  ChannelNotificationStore store(path, nullptr);
  ASSERT_FALSE(store.isLoaded());
  // The file is now good, but a mark neither reads it again nor overwrites it; the store stays
  // unloaded until reload is called.
  writeAll(path, documentJSON(recordJSON(base)));
  store.markAllRead();
  EXPECT_FALSE(store.isLoaded());
  store.reload();
  ASSERT_TRUE(store.isLoaded());
  // A successful reload also removes the message left by the failed one.
  EXPECT_EQ(store.errorMessage(), std::nullopt);
  EXPECT_EQ(store.notifications(), std::vector{base});
}

TEST(ChannelNotificationStoreTest, EqualPublicationDatesKeepTheFileOrder) {
  TempFolder folder;
  const auto path = folder.path() / "channel-notifications.json";
  std::string list;
  for (std::size_t i = 0; i < 5; ++i) {
    // Five records share the date 50, and one with 60 comes last in the file. Sorting has to move
    // that one to the front and keep the five in file order, which an unstable sort would not
    // guarantee.
    list += (i ? "," : "") + recordJSON(record("c", videoID(i), 50));
  }
  list += "," + recordJSON(record("c", videoID(9), 60));
  writeAll(path, documentJSON(list));
  ChannelNotificationStore store(path, nullptr);
  ASSERT_EQ(store.notifications().size(), 6u);
  EXPECT_EQ(store.notifications()[0].videoID, videoID(9));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(store.notifications()[i + 1].videoID, videoID(i));
}

// An empty `age` means that the text yields no estimate; an empty `publishedText` means that there
// is no text.
struct AgeCase {
  std::string label;
  std::optional<std::string> publishedText;
  std::optional<double> age;
};

class PublicationAgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(PublicationAgeTest, FirstNumberTimesFirstUnitWord) {
  auto notification = base;
  notification.publishedText = GetParam().publishedText;
  notification.detectedAt = 1e6;
  EXPECT_EQ(notification.estimatedPublicationAge(), GetParam().age);
  // Without a date of its own, a record is dated by its detection minus the estimated age: "3小时前"
  // gives 1,000,000 - 10,800 = 989,200. When no age can be read, the detection time itself is
  // used.
  EXPECT_EQ(notification.publicationDate(), 1e6 - GetParam().age.value_or(0));
  // An exact date wins over the text, whatever the text says.
  notification.publishedAt = 42;
  EXPECT_EQ(notification.publicationDate(), 42);
}

// The number is the first run of ASCII digits, so "1.5 hours" counts as 1 hour and "1,200 seconds"
// as 1 second. Units are tried in a fixed order, not by position: in "5 hour minute" the minute
// wins and gives 300. Case does not matter, a year is 365 days, and a text without such digits or
// a known unit gives no age.
INSTANTIATE_TEST_SUITE_P(
    Phrases, PublicationAgeTest,
    testing::Values(AgeCase{"none", std::nullopt, std::nullopt}, AgeCase{"hoursChinese", "3小时前", 10'800},
                    AgeCase{"daysEnglish", "2 Days ago", 172'800}, AgeCase{"minutesGerman", "vor 5 Minuten", 300},
                    AgeCase{"weekJapanese", "1 週間前", 604'800},
                    AgeCase{"yearsTraditional", "4年前", 4 * 31'536'000.0}, AgeCase{"fraction", "1.5 hours ago", 3'600},
                    AgeCase{"thousands", "1,200 seconds ago", 1}, AgeCase{"minuteBeforeHour", "5 hour minute", 300},
                    AgeCase{"noNumber", "yesterday", std::nullopt}, AgeCase{"chineseNumerals", "三天前", std::nullopt},
                    AgeCase{"arabicIndicDigits", "\u0663 days", std::nullopt}, AgeCase{"noUnit", "42", std::nullopt},
                    AgeCase{"korean", "3일 전", std::nullopt}),
    [](const auto& info) { return info.param.label; });

TEST(ChannelUpdateNotificationTest, DerivedValues) {
  auto notification = base;
  EXPECT_EQ(notification.videoURL(), watchURL("dQw4w9WgXcQ"));
  // An id of the wrong length gives no address instead of a broken one.
  notification.videoID = "bad";
  EXPECT_EQ(notification.videoURL(), std::nullopt);
  auto unread = base;
  unread.isRead = true;
  EXPECT_NE(unread, base);
  EXPECT_EQ(systemNotificationIdentifier(base), "channel-update-c:dQw4w9WgXcQ");
  // Three hours before the time 1000 that is passed as the present.
  notification.publishedAt = 1000 - 3 * 3600;
  EXPECT_EQ(notification.publicationTimeText(1000, AppLanguage::english), "3 hours ago");
  // The present is now moved to three days before 1000, so the video lies 259,200 - 10,800 =
  // 248,400 seconds ahead. That is 2.875 days, and the text says 2: the unit count is cut off, not
  // rounded.
  EXPECT_EQ(notification.publicationTimeText(1000 - 86'400 * 3, AppLanguage::english), "in 2 days");
  // Exactly one day already counts as a day and not as 24 hours, and English uses the singular.
  notification.publishedAt = 1000 - 86'400;
  EXPECT_EQ(notification.publicationTimeText(1000, AppLanguage::english), "1 day ago");
  EXPECT_EQ(notification.publicationTimeText(1000, AppLanguage::zhHans), "1天前");
  notification.publishedAt = 1000 - 10;
  EXPECT_EQ(notification.publicationTimeText(1000, AppLanguage::german), "vor 10 Sekunden");
}

TEST(ChannelNotificationStoreTest, PruningKeepsSubscribedChannelsOnly) {
  const KnownVideoIDs known{{"A", {"dQw4w9WgXcQ"}}, {"C", {}}};
  // "C" goes because it is not subscribed. "B" is subscribed but has no entry, and none is made up
  // for it, so its first check can still be recognised as the first.
  EXPECT_EQ(ChannelNotificationStore::pruned(known, {"A", "B"}), (KnownVideoIDs{{"A", {"dQw4w9WgXcQ"}}}));
  EXPECT_TRUE(ChannelNotificationStore::pruned(known, {}).empty());
}

}  // namespace
}  // namespace Nimbrel::Library
