/*
 * Declares for each record of the configuration the type text and the field list that generic code
 * finds through RecordTraits. A specialisation must be declared before its first use in a source
 * file, so code that handles these records needs this header even though the lists are defined
 * elsewhere.
 */
#pragma once
// The field lists of the configuration's records, in declaration order.
#include "server/base/config/config.hpp"
#include "server/base/config/fields.hpp"

namespace Pavona::ConfigSchema {

template <>
struct RecordTraits<DBConfig> {
  // Written out by hand, so renaming the struct leaves this text as it is.
  static constexpr std::string_view kType = "DBConfig";
  static const std::vector<Field<DBConfig>>& fields();
};

template <>
struct RecordTraits<SocketBindingConfig> {
  static constexpr std::string_view kType = "SocketBindingConfig";
  static const std::vector<Field<SocketBindingConfig>>& fields();
};

template <>
struct RecordTraits<HTTPProxyConfig> {
  static constexpr std::string_view kType = "HTTPProxyConfig";
  static const std::vector<Field<HTTPProxyConfig>>& fields();
};

template <>
struct RecordTraits<Config::CompanionConfig> {
  static constexpr std::string_view kType = "Config::CompanionConfig";
  static const std::vector<Field<Config::CompanionConfig>>& fields();
};

template <>
struct RecordTraits<Config::VideoJSConfig> {
  static constexpr std::string_view kType = "Config::VideoJSConfig";
  static const std::vector<Field<Config::VideoJSConfig>>& fields();
};

// Built from preference_fields(); messages and anchors name the record as they always have.
template <>
struct RecordTraits<Preferences> {
  // Not the name of the C++ type, which is Preferences.
  static constexpr std::string_view kType = "ConfigPreferences";
  static const std::vector<Field<Preferences>>& fields();
};

template <>
struct RecordTraits<Jobs::JobsConfig> {
  // JobSettings has no specialisation here: its eight uses need eight different type texts, which
  // JobKind supplies itself.
  static constexpr std::string_view kType = "Pavona::Jobs::JobsConfig";
  static const std::vector<Field<Jobs::JobsConfig>>& fields();
};

template <>
struct RecordTraits<Config> {
  static constexpr std::string_view kType = "Config";
  static const std::vector<Field<Config>>& fields();
};

}  // namespace Pavona::ConfigSchema
