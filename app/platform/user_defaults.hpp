#pragma once
// The application's small settings ("user defaults"): one JSON object in a file, read once
// and kept in memory, written back whole after each change (atomically, pretty-printed with
// sorted keys). Values are typed on reading: a value of another type reads as absent.
//
// A file that is missing reads as empty. One that cannot be read, is too large (over
// kMaxFileBytes), nested deeper than 32 levels or not a JSON object reads as empty too, and
// is reported (loadProblem(), and a warning in the log); the next change moves it aside to
// "<file>.damaged-<seconds since 1970>" before writing the new file, so that its content is
// never lost.
//
// Safe to use from any thread; `changed` is emitted on the thread that made the change.
#include <sigc++/signal.h>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Platform {

class UserDefaults {
 public:
  // The watch history and the daily watch time live here too, and the watch time is never
  // pruned: room for many years of it.
  static constexpr std::size_t kMaxFileBytes = 16 << 20;

  explicit UserDefaults(std::filesystem::path file);

  // The application's store: $XDG_CONFIG_HOME/Nimbrel/defaults.json. Throws
  // std::runtime_error when the user has no home folder and $XDG_CONFIG_HOME is not set.
  static UserDefaults& standard();
  static std::filesystem::path standardFile();

  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  // The value under `key`, whatever its type.
  std::optional<boost::json::value> json(std::string_view key) const;
  // The value under `key` as the file on disk holds it now, read afresh (strictly and within
  // the bounds above): what a writer reads back to confirm that its value was stored. Nothing
  // when the file or the key is not there or the file cannot be read.
  std::optional<boost::json::value> readBack(std::string_view key) const;

  // Each change is written before it returns; a failed write throws std::system_error and
  // leaves the value in memory changed.
  void set(std::string_view key, std::string_view value);
  void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
  void set(std::string_view key, bool value);
  void set(std::string_view key, std::int64_t value);
  void setJson(std::string_view key, boost::json::value value);
  void remove(std::string_view key);

  const std::filesystem::path& file() const { return file_; }
  // Why the file could not be read when this store was made; nothing when it was read or
  // was missing.
  const std::optional<std::string>& loadProblem() const { return loadProblem_; }

  // After each change, with the key that changed.
  sigc::signal<void(const std::string&)> changed;

 private:
  void save();
  void changedKey(std::string_view key);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  boost::json::object values_;
  std::optional<std::string> loadProblem_;
  // Set until the damaged file has been moved aside.
  bool keepDamagedFile_ = false;
};

}  // namespace Nimbrel::Platform
