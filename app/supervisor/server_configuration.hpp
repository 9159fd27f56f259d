#pragma once
// The web server's configuration file, written into the data root before every start of the
// server, and the rule that decides whether the server checks its tables.
#include "app/supervisor/installation_keys.hpp"
#include "app/supervisor/outbound_proxy.hpp"
#include "app/supervisor/service_ports.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace Nimbrel {

// The SHA-256 of the table definitions in `pavonaFolder`/config/sql: for each entry whose
// extension is exactly ".sql", in byte order of the names, the name, a zero byte, the content
// and a zero byte. 64 lower-case hex digits; nothing when the folder cannot be listed, holds
// no such entry, or one cannot be read.
std::optional<std::string> schemaFingerprint(const std::filesystem::path& pavonaFolder);

// Whether the server checks its tables at this start: yes without the database marker, with
// no current fingerprint (or an empty one) or no stored one; else when the stored fingerprint,
// trimmed of white space, differs from the current one.
bool shouldCheckTables(bool databaseReady, const std::optional<std::string>& storedFingerprint,
                       const std::optional<std::string>& currentFingerprint);

struct ServerConfiguration {
  bool checkTables = true;
  InstallationKeys keys;
  std::string databasePassword;
  std::optional<OutboundProxy> proxy;
  ServicePorts ports;
  // The pages' language for a visitor who has chosen none.
  std::string locale = "zh-CN";
};

// The text of config.yml.
std::string serverConfigurationText(const ServerConfiguration& configuration);

// Writes `text` to `file` atomically with mode 0600. Throws std::system_error.
void writeServerConfiguration(const std::filesystem::path& file, const std::string& text);

}  // namespace Nimbrel
