/*
 * Checks the subscription store against real files. A table of channel entries, many of them right
 * at a limit, decides which files load; the ones that do not must keep their bytes even when a
 * change is attempted. A second test follows one store through additions, a removal and refused
 * changes, and reads the file with another store to see that the steps reached the disk.
 */
#include "app/library/channel_subscription_store.hpp"

#include "tests/app/library/library_test_folder.hpp"

#include <gtest/gtest.h>

namespace Nimbrel::Library {
namespace {

using LibraryTest::readAll;
using LibraryTest::TempFolder;
using LibraryTest::writeAll;

// subscribedAt is inserted as raw JSON, without quotes, so a case can pass a number, a quoted text
// or true and test the type as well as the value.
std::string entry(const std::string& id, const std::string& name, const std::string& subscribedAt = "1") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","subscribedAt":)" + subscribedAt + "}";
}

struct Case {
  std::string label;
  std::string channels;
  bool loads;
};

class SubscriptionsFileTest : public testing::TestWithParam<Case> {};

TEST_P(SubscriptionsFileTest, ValidFilesLoadAndOthersStayUntouched) {
  TempFolder folder;
  const auto path = folder.path() / "subscriptions.json";
  const std::string content = R"({"channels":[)" + GetParam().channels + "]}";
  writeAll(path, content);
  ChannelSubscriptionStore store(path);
  EXPECT_EQ(store.isLoaded(), GetParam().loads);
  if (!GetParam().loads) {
    EXPECT_EQ(store.errorMessage(), "无法读取本地订阅，原文件已保留。请检查文件后重新读取。\n" + path.string());
    // The channel itself is acceptable, so the refusal comes from the store not being loaded.
    // Writing here would replace a file the user may still repair.
    EXPECT_FALSE(store.toggle({"UCnew", "New", {}}));
    EXPECT_EQ(readAll(path), content);
  }
}

// Limits are tested on both sides: an id of 128 characters loads and 129 does not. name200 holds
// 202 characters with its outer spaces and still loads, so the length is counted after trimming; a
// name of spaces alone counts as blank.
INSTANTIATE_TEST_SUITE_P(Boundaries, SubscriptionsFileTest,
                         testing::Values(Case{"empty", "", true},
                                         Case{"id128", entry(std::string(128, 'a'), "N"), true},
                                         Case{"id129", entry(std::string(129, 'a'), "N"), false},
                                         Case{"idStop", entry("UC.x", "N"), false},
                                         Case{"blankName", entry("UCa", "  "), false},
                                         Case{"name200", entry("UCa", " " + std::string(200, 'n') + " "), true},
                                         Case{"name201", entry("UCa", std::string(201, 'n')), false},
                                         Case{"twice", entry("UCa", "A") + "," + entry("UCa", "B"), false},
                                         Case{"dateAsText", entry("UCa", "A", "\"1\""), false},
                                         Case{"dateAsFlag", entry("UCa", "A", "true"), false}),
                         [](const auto& info) { return info.param.label; });

TEST(ChannelSubscriptionStoreTest, TogglesNewestFirstAndWritesEachStep) {
  TempFolder folder;
  const auto path = folder.path() / "subscriptions.json";
  ChannelSubscriptionStore store(path);
  ASSERT_TRUE(store.isLoaded());
  // Opening a store on a missing file already writes an empty list, before any toggle.
  EXPECT_NE(readAll(path).find("\"channels\": []"), std::string::npos);
  ASSERT_TRUE(store.toggle({"UCa", "A", {"small", "large"}}));
  ASSERT_TRUE(store.toggle({"UCb", "B", {}}));
  ASSERT_EQ(store.channels().size(), 2u);
  EXPECT_EQ(store.channels()[0].id, "UCb");
  // Of the offered avatar sources the last is kept; an empty list leaves the field unset, as the
  // next check shows.
  EXPECT_EQ(store.channels()[1].avatarSource, "large");
  EXPECT_EQ(store.channels()[0].avatarSource, std::nullopt);
  // UCa is subscribed already, so this toggle removes it and leaves UCb alone.
  ASSERT_TRUE(store.toggle({"UCa", "A", {}}));
  // A separate store sees what is on disk, not what the first one holds in memory.
  ChannelSubscriptionStore reread(path);
  ASSERT_EQ(reread.channels().size(), 1u);
  EXPECT_EQ(reread.channels()[0], store.channels()[0]);
  // An empty id or name is refused without an error message, unlike the backup below.
  EXPECT_FALSE(store.toggle({"", "A", {}}));
  EXPECT_FALSE(store.toggle({"UCc", "", {}}));
  EXPECT_EQ(store.errorMessage(), std::nullopt);
  // One id given twice makes the whole backup invalid: nothing of it is taken and the single
  // channel stays.
  EXPECT_FALSE(store.replaceAll({{"UCa", "A", {}, 1}, {"UCa", "A", {}, 2}}));
  EXPECT_EQ(store.errorMessage(), "备份中的频道订阅无效，未修改本地数据。");
  EXPECT_EQ(store.channels().size(), 1u);
}

}  // namespace
}  // namespace Nimbrel::Library
