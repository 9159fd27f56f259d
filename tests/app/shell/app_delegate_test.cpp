/*
 * Covers the shell around the windows: the application delegate, the window commands with their
 * menu titles, the notice centre and the desktop entry. The delegate is tested through counters in
 * its callbacks and a notice observer, so the order of activating and posting can be checked. A
 * notification click stores its video id at once but posts later from the main loop, and
 * termination signals also arrive through that loop. Tests therefore have to run the loop before
 * they look at the counters.
 */
#include "app/shell/app_delegate.hpp"

#include "app/platform/notice_center.hpp"
#include "app/platform/settings_table.hpp"
#include "app/shell/desktop_entry.hpp"
#include "app/shell/window_commands.hpp"
#include "app/translations/app_language.hpp"
#include "tests/app/test_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

using namespace Nimbrel;

namespace {

// The user's settings in a folder of the test's own, before anything reads them.
class SettingsEnvironment : public ::testing::Environment {
 public:
  // GoogleTest calls this after main has started and before the first test. The last argument
  // replaces a value already in the environment.
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (config_ / "config").c_str(), 1); }

 private:
  NimbrelTest::TempFolder config_{"nimbrel-shell-config"};
};
// Registering from a static initialiser gets the environment in before the tests start. GoogleTest
// takes ownership and deletes the object, so nothing here may free it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

class Delegate : public ::testing::Test {
 protected:
  Delegate() {
    connection_ = notices_.openChannelUpdateVideo.observe([this] {
      ++posts_;
      // Both counters have to agree at the moment of the post. On the first click posts_ is 1
      // here, so activations_ must be 1 already; posting first would compare 0 with 1.
      EXPECT_EQ(activations_, posts_) << "the application comes to the front first";
    });
  }
  // The observer captures this, so it is cut off before the members it counts in are destroyed.
  ~Delegate() override { connection_.disconnect(); }

  // Runs the main loop until everything queued so far has run.
  static void settle() {
    bool done = false;
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer d) -> gboolean {
          *static_cast<bool*>(d) = true;
          return G_SOURCE_REMOVE;
        },
        &done, nullptr);
    Platform::iterateMainLoopUntil([&] { return done; });
  }

  // The order of the members matters: the folder comes first because the paths below are built
  // from it, and the delegate comes after the services, notices and defaults it is given.
  // Destruction runs the other way round.
  NimbrelTest::TempFolder folder_{"nimbrel-delegate"};
  Platform::UserDefaults defaults_{folder_ / "defaults.json"};
  LocalServiceManager services_{{folder_ / "root", std::nullopt, ServicePorts{}, untranslated}};
  int activations_ = 0;
  int terminations_ = 0;
  int posts_ = 0;
  NoticeCenter notices_;
  // The callbacks count terminations and activations; the third does nothing here.
  AppDelegate delegate_{
      services_, {[this] { ++terminations_; }, [this] { ++activations_; }, [] {}}, notices_, defaults_};
  sigc::connection connection_;
};

TEST_F(Delegate, AClickWithAValidVideoIdStoresItAndPostsOnce) {
  EXPECT_TRUE(delegate_.didReceiveNotificationResponse("dQw4w9WgXcQ"));
  EXPECT_EQ(defaults_.string(Platform::Settings::pendingChannelNotificationVideoID.key), "dQw4w9WgXcQ");
  // The id is already stored at this point, so it is there for whoever handles the notice later.
  EXPECT_EQ(posts_, 0) << "posted after the callback returned";
  settle();
  EXPECT_EQ(activations_, 1);
  EXPECT_EQ(posts_, 1);
}

TEST_F(Delegate, AClickWithoutAValidVideoIdDoesNothing) {
  // The cases are no id at all, 10 characters, 12 characters, and the right length of 11 with a
  // "." among them.
  for (const std::optional<std::string>& id :
       {std::optional<std::string>{}, std::optional<std::string>{"dQw4w9WgXc"},
        std::optional<std::string>{"dQw4w9WgXcQQ"}, std::optional<std::string>{"dQw4w9WgX.Q"}}) {
    EXPECT_FALSE(delegate_.didReceiveNotificationResponse(id));
  }
  // Gives a wrongly queued post the chance to run, as the counters would be 0 without it in any
  // case.
  settle();
  EXPECT_FALSE(defaults_.string(Platform::Settings::pendingChannelNotificationVideoID.key));
  EXPECT_EQ(activations_, 0);
  EXPECT_EQ(posts_, 0);
}

TEST_F(Delegate, TerminationSignalsAskForTheNormalQuit) {
  // Has to come before the signals are raised: with no handler installed, SIGTERM would end the
  // test process itself.
  delegate_.applicationDidFinishLaunching();
  EXPECT_EQ(delegate_.terminationSourceCount(), 2u);
  ::raise(SIGTERM);
  // The handling goes through the main loop, so the count rises while the loop runs. Waiting for
  // exactly 1 and then 2 ties one quit request to each signal.
  Platform::iterateMainLoopUntil([&] { return terminations_ == 1; });
  ::raise(SIGINT);
  Platform::iterateMainLoopUntil([&] { return terminations_ == 2; });
  delegate_.applicationWillTerminate();
  EXPECT_TRUE(delegate_.hasTerminated());
  EXPECT_FALSE(services_.isStarting());
}

TEST(WindowCommands, EachRunsAWindowActionWithItsKeys) {
  std::vector<std::pair<std::string, std::vector<std::string>>> commands;
  for (const WindowCommand& command : windowCommands()) commands.emplace_back(command.action(), command.accelerators);
  // Comparing the whole list pins the order of the commands and of their keys, so a new command
  // has to be added here too.
  EXPECT_EQ(commands, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                          {"win.focus-search", {"<Control>l", "<Control>k", "<Control>f"}},
                          {"win.new-folder", {"<Control>n"}},
                          {"win.go-home", {"<Shift><Control>h"}},
                          {"win.toggle-sidebar", {"<Control>b"}}}));
}

TEST(WindowCommands, MenuTitlesNameCtrl) {
  // These are the defaults shared by the process, kept in the test's own config folder by the
  // environment above. The key is removed again so that later tests don't run in English.
  Platform::UserDefaults::standard().set(Platform::Settings::appLanguage.key, "english");
  EXPECT_EQ(menuTitle("聚焦搜索（⌘K）"), "Focus Search (Ctrl+K)");
  EXPECT_EQ(menuTitle("返回主页"), "Return Home");
  Platform::UserDefaults::standard().remove(Platform::Settings::appLanguage.key);
  // With no language set the title keeps its Chinese text and full-width brackets, yet ⌘F still
  // becomes Ctrl+F, so replacing the key doesn't depend on a translation.
  EXPECT_EQ(menuTitle("聚焦搜索（⌘F）"), "聚焦搜索（Ctrl+F）");
}

TEST(NoticeCenter, ObserversRunInOrderUntilDisconnected) {
  NoticeCenter center;
  std::vector<std::string> seen;
  sigc::connection first = center.localDataImported.observe([&] { seen.push_back("first"); });
  center.localDataImported.observe([&] { seen.push_back("second"); });
  center.appLanguageDidChange.observe([&] { seen.push_back("other"); });
  // The general signal gets the notice's name and fires before the notice's own observers, as the
  // expected list shows. "other" never appears, since a post reaches the observers of its own
  // notice alone.
  center.posted.connect([&](const std::string& name) { seen.push_back("posted " + name); });
  center.localDataImported.post();
  first.disconnect();
  center.localDataImported.post();
  EXPECT_EQ(seen, (std::vector<std::string>{"posted Tessary.localDataImported", "first", "second",
                                            "posted Tessary.localDataImported", "second"}));
}

// An empty exec means that no entry can be written for this path.
struct EntryCase {
  std::string name;
  std::string executable;
  std::optional<std::string> exec;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class DesktopEntryExec : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryExec, QuotesTheProgramsPath) {
  const std::optional<std::string> text = DesktopEntry::text(GetParam().executable, "/icons/n.png");
  // Both have to be present or both absent. After that, a missing text is the expected result and
  // there is nothing more to compare.
  ASSERT_EQ(text.has_value(), GetParam().exec.has_value());
  if (!text) return;
  // The line breaks on both sides pin the whole line. The %u stands outside the quotes and stays a
  // field code, unlike a percent sign in the path, which is doubled.
  EXPECT_NE(text->find("\nExec=" + *GetParam().exec + " %u\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nMimeType=x-scheme-handler/nimbrel;\n"), std::string::npos);
}

// Reserved characters are escaped twice, once for the quoted argument and once for the string
// value of the file. So $ becomes \$ and then \\$, and one backslash ends up as four. A line break
// in the path gives no entry at all.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopEntryExec,
    ::testing::Values(EntryCase{"Plain", "/opt/nimbrel/bin/nimbrel", R"("/opt/nimbrel/bin/nimbrel")"},
                      EntryCase{"Space", "/home/a b/nimbrel", R"("/home/a b/nimbrel")"},
                      EntryCase{"Reserved", "/x/$a`b\"c\\d/nimbrel", R"("/x/\\$a\\`b\\"c\\\\d/nimbrel")"},
                      EntryCase{"Percent", "/x/100%/nimbrel", R"("/x/100%%/nimbrel")"},
                      EntryCase{"Newline", "/x/a\nb/nimbrel", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopEntry, IsWrittenOnlyWhenItChanges) {
  const NimbrelTest::TempFolder folder("nimbrel-entry");
  DesktopEntry::install("/opt/n/bin/nimbrel", "/opt/n/Resources", folder / "applications");
  const auto file = folder / "applications" / DesktopEntry::fileName;
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto written = std::filesystem::last_write_time(file);
  // Moving the time back an hour makes a rewrite visible even where file times are coarse. The
  // second install has the same content and must leave this time alone, while the third has new
  // paths and must change it.
  std::filesystem::last_write_time(file, written - std::chrono::hours(1));
  DesktopEntry::install("/opt/n/bin/nimbrel", "/opt/n/Resources", folder / "applications");
  EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
  DesktopEntry::install("/opt/m/bin/nimbrel", "/opt/m/Resources", folder / "applications");
  EXPECT_NE(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
}

}  // namespace
