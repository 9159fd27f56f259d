#pragma once
// Loads the process's translation tables from a throw-away locales folder for each test and
// records the lookup's warnings.
#include "server/i18n/locale_tables.hpp"
#include "server/i18n/warning_log.hpp"
#include "tests/server/i18n/locale_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TestSupport {

class TranslationTest : public testing::Test {
 protected:
  explicit TranslationTest(const LocaleTexts& texts) : folder_(texts) {}

  void SetUp() override {
    Pavona::LOCALE_TABLES = Pavona::LocaleTables::load(folder_.path());
    I18n::set_warning_log({{}, [this](std::string_view line) { warnings_.emplace_back(line); }});
  }

  void TearDown() override {
    I18n::set_warning_log({});
    Pavona::LOCALE_TABLES = Pavona::LocaleTables();
  }

  std::vector<std::string> warnings_;

 private:
  LocaleFolder folder_;
};

}  // namespace TestSupport
