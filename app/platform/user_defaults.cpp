#include "app/platform/user_defaults.hpp"

#include "app/platform/strict_json.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"
#include "lib/files/xdg_folders.hpp"
#include "lib/json/writer.hpp"

#include <boost/json/value.hpp>

namespace Nimbrel::Platform {

namespace {

constexpr JsonLimits kLimits{1 << 20, 32};

boost::json::object load(const std::filesystem::path& file) {
  const std::optional<std::string> text = Files::try_read_bounded(file, kLimits.maxBytes);
  if (!text) return {};
  try {
    boost::json::value value = decodeJson(*text, kLimits);
    if (auto* object = value.if_object()) return std::move(*object);
  } catch (const JsonDecodeError&) {
  }
  return {};
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(load(file_)) {}

std::filesystem::path UserDefaults::standardFile() {
  return Files::XdgFolders::config_home() / "Nimbrel" / "defaults.json";
}

UserDefaults& UserDefaults::standard() {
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
  if (value->is_uint64() && value->get_uint64() <= INT64_MAX)
    return static_cast<std::int64_t>(value->get_uint64());
  return std::nullopt;
}

void UserDefaults::set(std::string_view key, std::string_view value) {
  const std::lock_guard lock(mutex_);
  values_[key] = boost::json::string(value);
  save();
}

void UserDefaults::set(std::string_view key, bool value) {
  const std::lock_guard lock(mutex_);
  values_[key] = value;
  save();
}

void UserDefaults::set(std::string_view key, std::int64_t value) {
  const std::lock_guard lock(mutex_);
  values_[key] = value;
  save();
}

void UserDefaults::remove(std::string_view key) {
  const std::lock_guard lock(mutex_);
  values_.stable_erase(key);
  save();
}

void UserDefaults::save() {
  Files::create_folders(file_.parent_path(), 0700);
  Files::write_atomically(file_, Json::write_pretty(values_), 0600);
}

}  // namespace Nimbrel::Platform
