#pragma once
// Every preference once: its key, the member that holds it, what a visitor's value must meet
// and how the configuration's `default_user_preferences` mapping reads it. The YAML reader
// and writer, the JSON reader and writer and the preferences form all walk this one list.
#include "server/base/config/preferences.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Pavona {

// The kinds of value a preference holds, in the order of PreferenceMember's alternatives.
enum class PreferenceKind { Bool, Int32, Float32, Text, OptionalText, TextList };

using PreferenceMember =
    std::variant<bool Preferences::*, std::int32_t Preferences::*, float Preferences::*, std::string Preferences::*,
                 std::optional<std::string> Preferences::*, std::vector<std::string> Preferences::*>;

// What a visitor's value (JSON) must meet beyond its kind. A null always keeps the default,
// but makes an optional text absent.
enum class PreferenceRule {
  Plain,    // taken as it is; a list must be a list of texts
  Cleaned,  // a text, or each text of a list, cut to 100 characters and HTML-escaped; one
            // text in place of the list gives that text and ""
  Theme,    // "" gives the default, true "dark", false "light", other text as it is
  Clamped,  // an integer clamped to 0..1500; one beyond 64 bits gives 1500
};

// The key in the configuration's mapping.
struct PreferenceYaml {
  // Where the key stands in the mapping, which is written in this order; -1: the
  // configuration has no such key and the member keeps its initialiser.
  int place = -1;
  // A null makes the optional member absent; otherwise a null leaves the default.
  bool null_is_absent = false;
};

struct PreferenceField {
  std::string_view key;  // in JSON and in YAML alike
  PreferenceMember member;
  PreferenceRule rule = PreferenceRule::Plain;
  PreferenceYaml yaml;

  PreferenceKind kind() const { return static_cast<PreferenceKind>(member.index()); }
};

// Every preference, in the order of the JSON keys.
std::span<const PreferenceField> preference_fields();

}  // namespace Pavona
