/*
 * Checks that save_config writes a Config back to the file it was loaded from. The tests load a
 * real file from a temporary folder, change a field, save, then look at the file's content, its
 * mode and the number of folder entries, which would expose a leftover temporary file. The failure
 * tests check that the old file, or the absence of one, survives an error.
 */
#include "server/base/config/config_save.hpp"

#include "tests/server/base/config/temp_folder.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

using ConfigTests::TempFolder;
using Pavona::Config;

// Loads through the environment variable, as opposed to from_yaml, so that the Config knows which
// path to save to. Whatever load prints goes into a discarded stream.
Config load_file(const std::string& path) {
  std::ostringstream out;
  return Config::load(Pavona::environment_of({{"PAVONA_CONFIG_FILE", path}}), out);
}

// The mask drops the file type bits and keeps the permission bits, including setuid, setgid and
// sticky.
unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

std::size_t entries_in(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

constexpr std::string_view kFile = "hmac_key: k\ndatabase_url: postgres://u:p@h/d\n";

// The file starts at 0644, so finding 0600 afterwards proves that saving sets the mode.
TEST(ConfigSave, ReplacesTheLoadedFileWithMode0600) {
  TempFolder dir;
  const std::string path = dir.write("config.yml", kFile);
  ::chmod(path.c_str(), 0644);
  Config config = load_file(path);
  config.default_user_preferences.default_home = "Trending";
  config.popular_enabled = false;
  EXPECT_TRUE(Pavona::save_config(config));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(ConfigTests::read_file(path), config.to_yaml());
  const Config back = load_file(path);
  EXPECT_EQ(back.default_user_preferences.default_home, "Trending");
  EXPECT_FALSE(back.popular_enabled);
  EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file is left behind";
}

TEST(ConfigSave, KeepsASymbolicLinkAndWritesItsTarget) {
  TempFolder dir;
  const std::string target = dir.write("real/config.yml", kFile);
  const std::string link = dir.file("config.yml");
  std::filesystem::create_symlink(target, link);
  Config config = load_file(link);
  config.port = 1234;
  EXPECT_TRUE(Pavona::save_config(config));
  // Replacing the link itself would leave a plain file here and the target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(load_file(target).port, 1234);
}

// A Config read from the variable's text has no file behind it, so saving returns false instead of
// throwing.
TEST(ConfigSave, WritesNothingForATextFromTheEnvironment) {
  std::ostringstream out;
  const Config config = Config::load(Pavona::environment_of({{"PAVONA_CONFIG", std::string(kFile)}}), out);
  EXPECT_FALSE(Pavona::save_config(config));
}

TEST(ConfigSave, AWriterErrorLeavesTheFileAsItWas) {
  TempFolder dir;
  const std::string path = dir.write("config.yml", kFile);
  Config config = load_file(path);
  // This is 2^40 minutes: it fits a 64-bit count of seconds, but the writer rejects it.
  config.channel_refresh_interval = std::chrono::seconds(60LL * (1LL << 40));
  EXPECT_THROW(Pavona::save_config(config), std::overflow_error);
  EXPECT_EQ(ConfigTests::read_file(path), kFile);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ConfigSave, AFolderThatCannotBeWrittenFailsAndLeavesNothing) {
  TempFolder dir;
  Config config;
  // The parent folder doesn't exist, and saving must not create it.
  config.loaded_from = dir.file("missing/config.yml");
  EXPECT_THROW(Pavona::save_config(config), std::system_error);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(ConfigSave, InTheBackgroundWritesTheFileOffTheLoop) {
  TempFolder dir;
  const std::string path = dir.write("config.yml", kFile);
  Config config = load_file(path);
  config.feed_threads = 9;
  // run hands back the task's result, so the save has finished before config, captured by
  // reference, goes away.
  const bool written = TestSupport::run(
      [&]() -> Pavona::Core::Task<bool> { co_return co_await Pavona::save_config_in_background(config); });
  EXPECT_TRUE(written);
  EXPECT_EQ(load_file(path).feed_threads, 9);
  EXPECT_EQ(mode_of(path), 0600u);
}

}  // namespace
