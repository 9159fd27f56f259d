#pragma once
// Loads the process's translation tables from a throw-away locales folder for each test and
// records the lookup's warnings.
#include "server/base/i18n/locale_tables.hpp"
#include "tests/server/base/i18n/locale_folder.hpp"
#include "tests/support/log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestSupport {

class TranslationTest : public testing::Test {
 protected:
  explicit TranslationTest(const LocaleTexts& texts) : folder_(texts) {}

  void SetUp() override { Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(folder_.path()); }

  void TearDown() override { Pavona::LOCALE_TABLES = Pavona::LocaleTables(); }

  // The texts of the warning lines logged so far.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogCapture::Line& line : log_.lines())
      if (line.level == Pavona::Core::LogLevel::Warn) out.push_back(line.text);
    return out;
  }

  LogCapture log_;

 private:
  LocaleFolder folder_;
};

}  // namespace TestSupport
