/*
 * Sets the XDG variables to one value at a time and checks the config, data and cache folders that
 * result. Absolute values are used as given; the others fall back to folders below HOME.
 */
#include "app/platform/xdg_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace Xdg = Nimbrel::Platform::XdgFolders;

namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. A null
  // value unsets the variable. The name is kept as a pointer and must outlive the object, as a
  // string literal does.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Case {
  const char* value;
  // Empty when the default below HOME is expected.
  const char* want;
};

void PrintTo(const Case& c, std::ostream* out) { *out << (c.value ? c.value : "(unset)"); }

class XdgConfigHome : public ::testing::TestWithParam<Case> {};

TEST_P(XdgConfigHome, TakesOnlyAbsoluteValues) {
  // Pinned so that the fallback paths do not depend on who runs the tests.
  const ScopedVariable home("HOME", "/home/tester");
  const ScopedVariable config("XDG_CONFIG_HOME", GetParam().value);
  const ScopedVariable data("XDG_DATA_HOME", GetParam().value);
  const ScopedVariable cache("XDG_CACHE_HOME", GetParam().value);
  const std::string want = GetParam().want;
  EXPECT_EQ(Xdg::configHome(), want.empty() ? "/home/tester/.config" : want);
  EXPECT_EQ(Xdg::dataHome(), want.empty() ? "/home/tester/.local/share" : want);
  EXPECT_EQ(Xdg::cacheHome(), want.empty() ? "/home/tester/.cache" : want);
}

INSTANTIATE_TEST_SUITE_P(Values, XdgConfigHome,
                         ::testing::Values(Case{"/srv/conf", "/srv/conf"}, Case{nullptr, ""},
                                           Case{"", ""}, Case{"relative/conf", ""}));

}  // namespace
