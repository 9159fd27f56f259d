/*
 * Defines the field lists of five small records, each entry tying a YAML key to a member and to
 * the kind that converts its value. Each list is a local static: it is built on the first call,
 * once even if several threads arrive together, and the returned reference stays valid afterwards.
 * The kind must suit the type of the member it is paired with.
 */
#include "server/base/config/record_fields.hpp"

namespace Pavona::ConfigSchema {

const std::vector<Field<DBConfig>>& RecordTraits<DBConfig>::fields() {
  // `port` is read as a 32-bit integer; this list sets no narrower range for it.
  static const std::vector<Field<DBConfig>> kFields = {
      field<StringKind>("user", &DBConfig::user, true),     field<StringKind>("password", &DBConfig::password, true),
      field<StringKind>("host", &DBConfig::host, true),     field<Int32Kind>("port", &DBConfig::port, true),
      field<StringKind>("dbname", &DBConfig::dbname, true),
  };
  return kFields;
}

const std::vector<Field<SocketBindingConfig>>& RecordTraits<SocketBindingConfig>::fields() {
  // `permissions` is read as a text like `path`, and its form is not checked here.
  static const std::vector<Field<SocketBindingConfig>> kFields = {
      field<StringKind>("path", &SocketBindingConfig::path, true),
      field<StringKind>("permissions", &SocketBindingConfig::permissions, true),
  };
  return kFields;
}

const std::vector<Field<HTTPProxyConfig>>& RecordTraits<HTTPProxyConfig>::fields() {
  // Only `user` and `password` are nilable, so a null can make them absent; `type`, `host` and
  // `port` use the plain kinds.
  static const std::vector<Field<HTTPProxyConfig>> kFields = {
      field<StringKind>("type", &HTTPProxyConfig::type),
      field<Nilable<StringKind>>("user", &HTTPProxyConfig::user),
      field<Nilable<StringKind>>("password", &HTTPProxyConfig::password),
      field<StringKind>("host", &HTTPProxyConfig::host, true),
      field<Int32Kind>("port", &HTTPProxyConfig::port, true),
  };
  return kFields;
}

const std::vector<Field<Config::CompanionConfig>>& RecordTraits<Config::CompanionConfig>::fields() {
  using C = Config::CompanionConfig;
  // Both addresses use UriKind and not StringKind, so they are read as URIs instead of free text.
  static const std::vector<Field<C>> kFields = {
      field<UriKind>("private_url", &C::private_url),
      field<UriKind>("public_url", &C::public_url),
      field<BoolKind>("builtin_proxy", &C::builtin_proxy),
  };
  return kFields;
}

const std::vector<Field<Config::VideoJSConfig>>& RecordTraits<Config::VideoJSConfig>::fields() {
  using V = Config::VideoJSConfig;
  // Nilable keeps a length that is not set distinct from a length of 0.
  static const std::vector<Field<V>> kFields = {
      field<Nilable<Int32Kind>>("goal_buffer_length", &V::goal_buffer_length),
      field<Nilable<Int32Kind>>("max_goal_buffer_length", &V::max_goal_buffer_length),
  };
  return kFields;
}

}  // namespace Pavona::ConfigSchema
