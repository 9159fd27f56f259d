/*
 * Sets the home and XDG environment variables around calls to Files::XdgFolders and checks which
 * folder comes back: the variable's value when it is absolute, otherwise a default under the home
 * folder.
 */
#include "lib/files/xdg_folders.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace Xdg = Files::XdgFolders;

namespace {

// Sets an environment variable (or unsets it, for nullptr) for one test and restores it
// afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the text getenv points to may not survive
    // the next setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object, as the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

struct FolderCase {
  const char* name;
  // The value of each variable: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME.
  const char* config;
  const char* data;
  const char* cache;
  const char* wantConfig;
  const char* wantData;
  const char* wantCache;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class XdgVariables : public ::testing::TestWithParam<FolderCase> {};

TEST_P(XdgVariables, NameTheFoldersWhenAbsolute) {
  // The four variables are restored in reverse order when the test ends, even after a failed
  // check.
  const ScopedVariable home("HOME", "/home/ada");
  const ScopedVariable config("XDG_CONFIG_HOME", GetParam().config);
  const ScopedVariable data("XDG_DATA_HOME", GetParam().data);
  const ScopedVariable cache("XDG_CACHE_HOME", GetParam().cache);
  EXPECT_EQ(Xdg::config_home(), GetParam().wantConfig);
  EXPECT_EQ(Xdg::data_home(), GetParam().wantData);
  EXPECT_EQ(Xdg::cache_home(), GetParam().wantCache);
}

// Empty and relative values count as unset: "conf" gives /home/ada/.config, just as no variable
// does.
INSTANTIATE_TEST_SUITE_P(
    Table, XdgVariables,
    ::testing::Values(
        FolderCase{"unset", nullptr, nullptr, nullptr, "/home/ada/.config",
                   "/home/ada/.local/share", "/home/ada/.cache"},
        FolderCase{"empty", "", "", "", "/home/ada/.config", "/home/ada/.local/share",
                   "/home/ada/.cache"},
        FolderCase{"set", "/conf", "/data", "/srv/cache", "/conf", "/data", "/srv/cache"},
        FolderCase{"relative", "conf", "data", "cache", "/home/ada/.config",
                   "/home/ada/.local/share", "/home/ada/.cache"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// With a relative HOME the home folder is the pw_dir of the current user's password entry, and the
// default data folder follows it.
TEST(XdgHome, ARelativeHomeGivesWayToThePasswordDatabase) {
  const ScopedVariable home("HOME", "home/ada");
  const ScopedVariable data("XDG_DATA_HOME", nullptr);
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Xdg::home(), entry->pw_dir);
  EXPECT_EQ(Xdg::data_home(), std::filesystem::path(entry->pw_dir) / ".local/share");
}

}  // namespace
