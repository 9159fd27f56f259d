/*
 * Drives the store of watched videos against a real defaults file in a temporary folder and a
 * clock that the tests move by hand. Entries are recorded or replaced through one store, and a
 * second one opened on the same defaults shows what was really written. Lists that are too long or
 * damaged are put into the defaults directly, past the store's own checks; that has to happen
 * before a store is opened or be followed by a reload.
 */
#include "app/routing/watch_history.hpp"

#include "app/platform/settings_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel;
using Platform::UserDefaults;

namespace {

// Pads the number to six digits, since a valid id here has eleven characters: 7 gives
// "video000007". The buffer holds those eleven and the closing null, so numbers have to stay below
// 1000000.
std::string idOf(int n) {
  char id[12];
  std::snprintf(id, sizeof id, "video%06d", n);
  return id;
}

class History : public ::testing::Test {
 protected:
  // The clock reads now_ at the moment it is asked, so a test can move the time for a store that
  // is already open. The lambda holds this fixture, which has to outlive the store.
  std::unique_ptr<WatchHistory> open() {
    return std::make_unique<WatchHistory>(defaults_, [this] { return now_; });
  }
  std::vector<std::string> ids(const WatchHistory& history) const {
    std::vector<std::string> out;
    for (const WatchEntry& entry : history.entries()) out.push_back(entry.id);
    return out;
  }
  // Writes straight to the defaults and so gets past the limit of fifty that record keeps.
  void storeEntries(int count) {
    std::vector<WatchEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) entries.push_back({idOf(i), "Video " + std::to_string(i), now_});
    defaults_.setJson(Platform::Settings::watchHistory.key, encodeWatchEntries(entries));
  }

  NimbrelTest::TempFolder folder_{"nimbrel-history"};
  UserDefaults defaults_{folder_ / "defaults.json"};
  // A quarter second has an exact binary form, so after two steps of ten seconds the stored text
  // is exactly 700000020.25.
  Date now_ = dateSinceReferenceDate(700000000.25);
};

TEST_F(History, RecordingMovesAVideoToTheFrontAndStoresTheListAsJson) {
  auto history = open();
  int changes = 0;
  history->entriesChanged.connect([&] { ++changes; });
  history->record(idOf(1), "One");
  now_ += Seconds(10);
  history->record(idOf(2), "Two");
  now_ += Seconds(10);
  history->record(idOf(1), "One again");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(ids(*history), (std::vector<std::string>{idOf(1), idOf(2)}));
  EXPECT_EQ(history->entries()[0].title, "One again");
  EXPECT_EQ(history->entries()[0].watchedAt, now_);
  EXPECT_EQ(Json::write(*defaults_.readBack(Platform::Settings::watchHistory.key)),
            R"([{"id":"video000001","title":"One again","watchedAt":700000020.25},)"
            R"({"id":"video000002","title":"Two","watchedAt":700000010.25}])");
  EXPECT_EQ(open()->entries(), history->entries()) << "a new store reads the same list";
  EXPECT_EQ(history->entries()[0].url()->string(), "http://127.0.0.1:38473/watch?v=video000001");
}

TEST_F(History, HoldsFiftyEntriesAndTrimsALongerStoredListAtTheNextRecord) {
  auto history = open();
  // The ids run from 0 to 50 with the newest in front, so the 51st record pushes out 0 and leaves
  // 1 at the end.
  for (int i = 0; i < 51; ++i) history->record(idOf(i), "Video");
  EXPECT_EQ(history->entries().size(), 50u);
  EXPECT_EQ(history->entries().back().id, idOf(1)) << "the oldest went";

  // The list changes behind the open store, which needs the reload to see it.
  storeEntries(60);
  history->reload();
  EXPECT_EQ(history->entries().size(), 60u) << "loaded as stored";
  history->record(idOf(99), "New");
  EXPECT_EQ(history->entries().size(), 50u);
  EXPECT_EQ(open()->entries().size(), 50u);
}

struct ValidityCase {
  std::string name;
  std::vector<WatchEntry> entries;
  bool valid;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the object's
// bytes.
void PrintTo(const ValidityCase& c, std::ostream* out) { *out << c.name; }

class HistoryValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(HistoryValidity, ChecksCountIdsAndTitles) {
  EXPECT_EQ(WatchHistory::isValid(GetParam().entries), GetParam().valid);
}

// Gives distinct ids and a valid title, so the count alone decides whether the list is valid.
std::vector<WatchEntry> entries(int count) {
  std::vector<WatchEntry> list;
  list.reserve(count);
  for (int i = 0; i < count; ++i) list.push_back({idOf(i), "Title", dateSinceReferenceDate(i)});
  return list;
}

// The bad lists break one rule apiece: 51 entries, a repeated id, an id of ten characters, a title
// of blanks, an empty title. The case names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Lists, HistoryValidity,
                         ::testing::Values(ValidityCase{"Empty", {}, true}, ValidityCase{"Fifty", entries(50), true},
                                           ValidityCase{"FiftyOne", entries(51), false},
                                           ValidityCase{"SameIdTwice", {{idOf(1), "A", {}}, {idOf(1), "B", {}}}, false},
                                           ValidityCase{"TenCharacterId", {{"video00001", "A", {}}}, false},
                                           ValidityCase{"BlankTitle", {{idOf(1), " \n\t\xe3\x80\x80", {}}}, false},
                                           ValidityCase{"EmptyTitle", {{idOf(1), "", {}}}, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(History, ReplacingKeepsTheGivenOrderAndDatesOrChangesNothing) {
  auto history = open();
  history->record(idOf(7), "Seven");
  // The older date comes first, so a store that sorted by time would show a different order.
  const std::vector<WatchEntry> imported{{idOf(2), "Two", dateSinceReferenceDate(5)},
                                         {idOf(1), "One", dateSinceReferenceDate(9)}};
  EXPECT_TRUE(history->replaceAll(imported));
  EXPECT_EQ(history->entries(), imported);
  EXPECT_EQ(open()->entries(), imported);
  EXPECT_FALSE(history->replaceAll(entries(51)));
  EXPECT_EQ(history->entries(), imported);
}

class DamagedHistory : public History, public ::testing::WithParamInterface<std::string> {};

TEST_P(DamagedHistory, IsReportedAndKeptUntilAnImportReplacesIt) {
  const boost::json::value damaged = Json::parse(GetParam());
  defaults_.setJson(Platform::Settings::watchHistory.key, damaged);
  auto history = open();
  EXPECT_TRUE(history->storageFailed());
  EXPECT_TRUE(history->entries().empty());
  history->record(idOf(1), "One");
  EXPECT_EQ(history->entries().size(), 1u) << "shown for this run";
  EXPECT_EQ(defaults_.readBack(Platform::Settings::watchHistory.key), damaged)
      << "but not written over the stored value";
  EXPECT_TRUE(history->replaceAll(entries(2)));
  EXPECT_FALSE(history->storageFailed());
  EXPECT_EQ(open()->entries().size(), 2u);
}

// Each value is valid JSON of the wrong shape: no list, a missing date, a title or date of the
// wrong type, a number too large for a date.
INSTANTIATE_TEST_SUITE_P(Values, DamagedHistory,
                         ::testing::Values(R"("text")", R"({"id":"x"})", R"([{"id":"video000001","title":"A"}])",
                                           R"([{"id":"video000001","title":3,"watchedAt":1}])",
                                           R"([{"id":"video000001","title":"A","watchedAt":"yesterday"}])",
                                           R"([{"id":"video000001","title":"A","watchedAt":1e300}])"));

}  // namespace
