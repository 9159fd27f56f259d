/*
 * Keeps the process's single configuration record and moves records between YAML and memory.
 * CONFIG() loads the record on first use under a mutex and publishes its address in an atomic
 * pointer; set_config() goes through the same mutex and pointer. Reading and writing walk the same
 * field table.
 */
#include "server/base/config/config.hpp"

#include "server/base/config/record_fields.hpp"
#include "server/base/yaml/document.hpp"
#include "server/base/yaml/emitter.hpp"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>

namespace Pavona {
namespace {

std::optional<Config>& process_config() {
  static std::optional<Config> config;
  return config;
}

std::mutex& process_config_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Set once the record exists, so that the many reads after start-up take no lock.
std::atomic<Config*> loaded_config{nullptr};

}  // namespace

bool Config::disabled(std::string_view option) const {
  if (!disable_proxy) return false;
  if (const bool* all = std::get_if<bool>(&*disable_proxy)) return *all;
  const auto& options = std::get<std::vector<std::string>>(*disable_proxy);
  return std::find(options.begin(), options.end(), option) != options.end();
}

Config Config::from_yaml(std::string_view text) {
  const Yaml::Document document = Yaml::parse(text);
  Yaml::ParseContext ctx;
  using Traits = ConfigSchema::RecordTraits<Config>;
  return ConfigSchema::read_record<Config>(ctx, document.root_or_empty(), Traits::kType, Traits::fields());
}

std::string Config::to_yaml() const {
  return Yaml::emit(ConfigSchema::write_record(*this, ConfigSchema::RecordTraits<Config>::fields()));
}

Config Config::load() { return load(process_environment(), std::cout); }

Config& CONFIG() {
  if (Config* config = loaded_config.load(std::memory_order_acquire)) return *config;
  std::lock_guard lock(process_config_mutex());
  std::optional<Config>& config = process_config();
  // Another thread may have filled the record while this one waited for the lock. If the load
  // throws, the optional and the pointer stay empty, which is what lets a later call try again.
  if (!config) config.emplace(Config::load());
  loaded_config.store(&*config, std::memory_order_release);
  return *config;
}

void set_config(Config config) {
  std::lock_guard lock(process_config_mutex());
  // Assigning over an existing record reuses its storage, so references CONFIG() returned earlier
  // still point at the record and show the new values.
  process_config() = std::move(config);
  loaded_config.store(&*process_config(), std::memory_order_release);
}

}  // namespace Pavona
