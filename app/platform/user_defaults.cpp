/*
 * Keeps one JSON object in memory as the settings and writes the whole of it to disk at each
 * change. The constructor loads it through readObject, the typed getters and json() read the copy
 * in memory, and readBack() alone goes to the file again. The setters and remove() change the
 * copy, call save() and then emit `changed`. mutex_ guards values_ and makes writes of the file
 * take turns, so save() must be called with it held. If loading failed, keepDamagedFile_ makes the
 * next save() move the old file aside before it writes.
 */
#include "app/platform/user_defaults.hpp"

#include "app/platform/strict_json.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"
#include "lib/files/xdg_folders.hpp"
#include "lib/json/writer.hpp"

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace Nimbrel::Platform {

namespace {

constexpr JsonLimits kLimits{UserDefaults::kMaxFileBytes, 32};

// The settings object of `file`; throws std::runtime_error saying why it cannot be one.
boost::json::object readObject(const std::filesystem::path& file) {
  const std::string text = Files::read_bounded(file, kLimits.maxBytes);
  boost::json::value value = decodeJson(text, kLimits);
  auto* object = value.if_object();
  if (!object) throw std::runtime_error("the file holds no JSON object");
  return std::move(*object);
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  try {
    values_ = readObject(file_);
  } catch (const std::filesystem::filesystem_error& e) {
    // A missing file is the normal first start and is no problem to report.
    if (e.code() != std::errc::no_such_file_or_directory) loadProblem_ = e.code().message();
  } catch (const std::exception& e) {
    loadProblem_ = e.what();
  }
  if (loadProblem_) {
    keepDamagedFile_ = true;
    g_warning(
        "UserDefaults: %s cannot be read (%s); the settings start empty and the file is "
        "kept aside at the next change",
        file_.c_str(), loadProblem_->c_str());
  }
}

std::filesystem::path UserDefaults::standardFile() {
  return Files::XdgFolders::config_home() / "Nimbrel" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
  // Built on the first call; if standardFile() throws, a later call tries again.
  static UserDefaults defaults(standardFile());
  return defaults;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto* value = values_.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto* value = values_.if_contains(key);
  if (!value || !value->is_bool()) return std::nullopt;
  return value->get_bool();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto* value = values_.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_int64()) return value->get_int64();
  // An unsigned value is given only when it fits: 2^63 - 1 is returned, 2^63 reads as absent.
  if (value->is_uint64() && value->get_uint64() <= INT64_MAX) return static_cast<std::int64_t>(value->get_uint64());
  return std::nullopt;
}

std::optional<boost::json::value> UserDefaults::json(std::string_view key) const {
  const std::lock_guard lock(mutex_);
  const auto* value = values_.if_contains(key);
  if (!value) return std::nullopt;
  return *value;
}

// Takes no lock, since the only member it uses is file_, which is not changed after construction.
std::optional<boost::json::value> UserDefaults::readBack(std::string_view key) const {
  try {
    const boost::json::object stored = readObject(file_);
    if (const auto* value = stored.if_contains(key)) return *value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void UserDefaults::set(std::string_view key, std::string_view value) { setJson(key, boost::json::string(value)); }

void UserDefaults::set(std::string_view key, bool value) { setJson(key, value); }

void UserDefaults::set(std::string_view key, std::int64_t value) { setJson(key, value); }

// The inner block frees the mutex before `changed` is emitted; std::mutex is not recursive, so a
// handler that reads a setting would otherwise deadlock. When save() throws, nothing is emitted.
void UserDefaults::setJson(std::string_view key, boost::json::value value) {
  {
    const std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    save();
  }
  changedKey(key);
}

// A key that is not there still causes a write and a signal.
void UserDefaults::remove(std::string_view key) {
  {
    const std::lock_guard lock(mutex_);
    values_.stable_erase(key);
    save();
  }
  changedKey(key);
}

void UserDefaults::changedKey(std::string_view key) { changed.emit(std::string(key)); }

void UserDefaults::save() {
  Files::create_folders(file_.parent_path(), 0700);
  if (keepDamagedFile_) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::filesystem::path aside = file_;
    aside += ".damaged-" + std::to_string(seconds);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    // A file that has vanished needs no keeping. Any other failure throws with the flag still set,
    // so the file is not overwritten and the next save() tries again.
    if (ec && ec != std::errc::no_such_file_or_directory)
      throw std::filesystem::filesystem_error("UserDefaults: keeping the damaged file aside", file_, aside, ec);
    keepDamagedFile_ = false;
  }
  Files::write_atomically(file_, Json::write_pretty(values_), 0600);
}

}  // namespace Nimbrel::Platform
