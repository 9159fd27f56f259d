/*
 * Runs UserDefaults against real files in a temporary folder, looking both at what the object
 * returns and at what is on disk. Values are written through one object and read through another
 * to stand for a restart, or written straight to the file to stand for another writer. The
 * parameterized part takes files that cannot be used and checks that they read as empty, are
 * reported, and are moved aside once a change is stored.
 */
#include "app/platform/user_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>

#include "tests/app/test_files.hpp"

namespace fs = std::filesystem;
using Nimbrel::Platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  std::string content() const { return NimbrelTest::contentOf(file_); }
  // Goes around UserDefaults and writes the file directly, which lets a test prepare contents that
  // the class itself would not produce.
  void store(const std::string& text) {
    fs::create_directories(file_.parent_path());
    NimbrelTest::writeText(file_, text);
  }

  NimbrelTest::TempFolder folder_{"nimbrel-defaults"};
  const fs::path file_ = folder_ / "Nimbrel" / "defaults.json";
};

TEST_F(UserDefaultsTest, ValuesSurviveARestartInASortedPrivateFile) {
  {
    // The scope ends this object before the file is examined, so only what reached the disk
    // counts.
    UserDefaults defaults(file_);
    defaults.set("zeta", std::int64_t{7});
    defaults.set("appLanguage", "japanese");
    defaults.set("alpha", true);
    defaults.set("gone", "soon");
    defaults.remove("gone");
  }
  // Keys come out in sorted order, not in the order they were set ("zeta" was first), and the
  // removed key leaves no trace.
  EXPECT_EQ(content(), "{\n  \"alpha\": true,\n  \"appLanguage\": \"japanese\",\n  \"zeta\": 7\n}");
  // The file is readable and writable by its owner only, and the folder is open to its owner only.
  // The test creates neither, so both modes come from UserDefaults.
  EXPECT_EQ(NimbrelTest::modeOf(file_), 0600u);
  EXPECT_EQ(NimbrelTest::modeOf(file_.parent_path()), 0700u);

  const UserDefaults reread(file_);
  EXPECT_EQ(reread.string("appLanguage"), "japanese");
  EXPECT_EQ(reread.boolean("alpha"), true);
  EXPECT_EQ(reread.integer("zeta"), 7);
  EXPECT_EQ(reread.string("gone"), std::nullopt);
}

TEST_F(UserDefaultsTest, JsonValuesAreStoredWholeAndReadBackFromTheFile) {
  UserDefaults defaults(file_);
  EXPECT_FALSE(defaults.loadProblem()) << "a missing file is no problem";
  std::vector<std::string> changes;
  // Each of the three changes reports its key once. A removal counts as a change, hence
  // "appLanguage" appears twice.
  defaults.changed.connect([&](const std::string& key) { changes.push_back(key); });
  const boost::json::value list = boost::json::array{boost::json::object{{"id", "abcdefghijk"}, {"watchedAt", 1.5}}};
  defaults.setJson("recentlyWatchedVideos", list);
  defaults.set("appLanguage", "german");
  defaults.remove("appLanguage");
  EXPECT_EQ(changes, (std::vector<std::string>{"recentlyWatchedVideos", "appLanguage", "appLanguage"}));
  EXPECT_EQ(defaults.json("recentlyWatchedVideos"), list);
  EXPECT_EQ(defaults.readBack("recentlyWatchedVideos"), list);
  // The first object is still alive here, so a change has to be on disk as soon as the call
  // returns, not only at destruction.
  EXPECT_EQ(UserDefaults(file_).json("recentlyWatchedVideos"), list);
  EXPECT_EQ(defaults.readBack("appLanguage"), std::nullopt);

  // What another writer put there is what reading back finds.
  store(R"({"recentlyWatchedVideos": "replaced"})");
  EXPECT_EQ(defaults.readBack("recentlyWatchedVideos"), boost::json::value("replaced"));
  store("{broken");
  // A file that has become unreadable gives no value instead of an exception.
  EXPECT_EQ(defaults.readBack("recentlyWatchedVideos"), std::nullopt);
}

TEST_F(UserDefaultsTest, AValueOfAnotherTypeReadsAsAbsent) {
  // Nothing is converted: the string "true" is no boolean, and 1.5 is not cut down to the integer
  // 1.
  store(R"({"appLanguage": 3, "flag": "true", "count": 1.5})");
  const UserDefaults defaults(file_);
  EXPECT_EQ(defaults.string("appLanguage"), std::nullopt);
  EXPECT_EQ(defaults.boolean("flag"), std::nullopt);
  EXPECT_EQ(defaults.integer("count"), std::nullopt);
}

struct Unreadable {
  // Used as the suffix of the generated test name, so it must be unique and made of letters,
  // digits or underscores.
  std::string name;
  std::string text;
};

void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class UnreadableDefaults : public UserDefaultsTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableDefaults, ReadAsEmptyAndAreReplacedByTheNextChange) {
  store(GetParam().text);
  UserDefaults defaults(file_);
  // Four of the five texts contain an appLanguage value, yet none is picked out: a file that is
  // refused is refused as a whole.
  EXPECT_EQ(defaults.string("appLanguage"), std::nullopt);
  defaults.set("appLanguage", "thai");
  EXPECT_EQ(UserDefaults(file_).string("appLanguage"), "thai");
}

TEST_P(UnreadableDefaults, AreReportedAndKeptAsideWhole) {
  store(GetParam().text);
  UserDefaults defaults(file_);
  EXPECT_TRUE(defaults.loadProblem());
  EXPECT_EQ(content(), GetParam().text) << "reading alone changes nothing";
  defaults.set("appLanguage", "thai");
  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(file_.parent_path()))
    if (entry.path().filename().string().starts_with("defaults.json.damaged-")) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(NimbrelTest::contentOf(aside.front()), GetParam().text);
  defaults.set("appLanguage", "korean");
  // The two entries are the new defaults.json and the one file set aside; a second change must not
  // add a third.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 2)
      << "moved aside once, not at every change";
}

// TooDeep nests 40 arrays inside the object. TooLarge is well-formed, but its filler alone is
// kMaxFileBytes long, so the surrounding text takes it over the limit.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableDefaults,
    ::testing::Values(Unreadable{"NotJson", "{appLanguage: thai}"},
                      Unreadable{"NotAnObject", R"(["appLanguage", "japanese"])"},
                      Unreadable{"RepeatedKey", R"({"appLanguage": "japanese", "appLanguage": "korean"})"},
                      Unreadable{"TooDeep", R"({"appLanguage": "japanese", "x": )" + std::string(40, '[') +
                                                std::string(40, ']') + "}"},
                      Unreadable{"TooLarge", R"({"appLanguage": "japanese", "x": ")" +
                                                 std::string(UserDefaults::kMaxFileBytes, 'x') + "\"}"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
