#pragma once
// The application's small settings ("user defaults"): one JSON object in a file, read once
// and kept in memory, written back whole after each change (atomically, pretty-printed with
// sorted keys). Values are typed on reading: a value of another type reads as absent.
//
// A file that is missing, too large (over 1 MiB), nested deeper than 32 levels or not a JSON
// object reads as empty; the next change replaces it.
//
// Safe to use from any thread.
#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Platform {

class UserDefaults {
 public:
  explicit UserDefaults(std::filesystem::path file);

  // The application's store: $XDG_CONFIG_HOME/Nimbrel/defaults.json. Throws
  // std::runtime_error when the user has no home folder and $XDG_CONFIG_HOME is not set.
  static UserDefaults& standard();
  static std::filesystem::path standardFile();

  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;

  // Each change is written before it returns; a failed write throws std::system_error and
  // leaves the value in memory changed.
  void set(std::string_view key, std::string_view value);
  void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
  void set(std::string_view key, bool value);
  void set(std::string_view key, std::int64_t value);
  void remove(std::string_view key);

  const std::filesystem::path& file() const { return file_; }

 private:
  void save();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  boost::json::object values_;
};

}  // namespace Nimbrel::Platform
