// libFuzzer target for the configuration loader: the text of the configuration and, after a
// NUL byte, the text of one per-key variable (PAVONA_DB, which the refusal line repeats with
// its passwords hidden). Any input must load or be refused with a ConfigRefusal or a
// Yaml::ParseError; whatever reads must write YAML that reads back to a record written the
// same way; the redaction of the text must not fail.
#include "server/base/config/config.hpp"
#include "server/base/config/config_refusal.hpp"
#include "server/base/config/redaction.hpp"
#include "server/base/yaml/parse_error.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The record's YAML, or nothing when the record cannot be written (an interval beyond what
// its minutes hold).
std::string written(const Pavona::Config& config) {
  try {
    return config.to_yaml();
  } catch (const std::overflow_error&) {
    return {};
  }
}

// Whether the lines of `before` are all in `after`, in their order. A nil member is left out
// of the text and reads back as its default, which adds its lines; a record whose members are
// all nil is written `key: {}` and reads back as its defaults, `key:` and their lines; no other
// line may change.
bool keeps_every_line(std::string_view before, std::string_view after) {
  std::size_t at = 0;
  while (!before.empty()) {
    const std::size_t end = before.find('\n');
    const std::string_view line = before.substr(0, end == std::string_view::npos ? end : end + 1);
    before.remove_prefix(line.size());
    std::string emptied;
    if (line.ends_with(": {}\n")) emptied = std::string(line.substr(0, line.size() - 4)) + "\n";
    for (;;) {
      if (at >= after.size()) return false;
      const std::size_t next = after.find('\n', at);
      const std::size_t stop = next == std::string_view::npos ? after.size() : next + 1;
      const std::string_view candidate = after.substr(at, stop - at);
      const bool same = candidate == line || (!emptied.empty() && candidate == emptied);
      at = stop;
      if (same) break;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text(input.substr(0, nul));

  std::string yaml;
  try {
    yaml = written(Pavona::Config::from_yaml(text));
  } catch (const Pavona::Yaml::ParseError&) {
  }
  // Outside the try: what the loader writes, it must read.
  if (!yaml.empty() && !keeps_every_line(yaml, written(Pavona::Config::from_yaml(yaml)))) std::abort();

  std::map<std::string, std::string, std::less<>> variables{{"PAVONA_CONFIG", text}};
  if (nul != std::string_view::npos) variables["PAVONA_DB"] = std::string(input.substr(nul + 1));
  std::ostringstream out;
  try {
    Pavona::Config::load(Pavona::environment_of(std::move(variables)), out);
  } catch (const Pavona::ConfigRefusal&) {
  } catch (const Pavona::Yaml::ParseError&) {
  }

  Pavona::redact_config_text("db", text);
  Pavona::redact_config_text("output", text);
  return 0;
}
