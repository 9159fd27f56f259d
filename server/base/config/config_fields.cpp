/*
 * Ties each configuration key to its member of Config and to the kind that reads and writes it.
 * Config::from_yaml, Config::to_yaml and the environment overrides all work from this one table,
 * so its order decides the order of the written keys and of the overrides. Two settings that
 * accept more than one YAML type get kinds of their own here: `read` takes a parsed node,
 * `read_text` takes the text of a variable.
 */
#include "server/base/config/record_fields.hpp"

namespace Pavona::ConfigSchema {
namespace {

using Strings = ListKind<StringKind>;

bool read_nil_text(std::string_view text) {
  bool nil = false;
  // Only the returned success matters to the caller. `nil` is there because read_text_with needs a
  // value to fill, and it is dropped afterwards.
  return read_text_with(text, nil, [](Yaml::ParseContext& ctx, const Yaml::Node& node) {
    Yaml::read_nil(ctx, node);
    return true;
  });
}

// `use_pubsub_feeds`: a Bool or a number. The file tries Bool first, an environment text
// Int32 first; no scalar reads as both.
struct PubsubKind {
  using Value = std::variant<bool, std::int32_t>;
  static constexpr bool kNilable = false;
  static constexpr bool kConverter = false;
  static std::string text() { return "(Bool | Int32)"; }
  static Value read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    std::vector<Alternative<Value>> alternatives = {
        [](Yaml::ParseContext& c, const Yaml::Node& n) -> Value { return BoolKind::read(c, n); },
        [](Yaml::ParseContext& c, const Yaml::Node& n) -> Value { return Int32Kind::read(c, n); },
    };
    return read_union<Value>(ctx, node, text(), alternatives);
  }
  static bool read_text(std::string_view text, Value& out) {
    // Each attempt reads into a local, so `out` keeps its old value when both fail. The local's
    // type also picks the variant's alternative: "5" is stored as the number 5, while "true" fails
    // as a number and is stored as the Bool.
    std::int32_t number = 0;
    if (Int32Kind::read_text(text, number)) {
      out = number;
      return true;
    }
    bool flag = false;
    if (BoolKind::read_text(text, flag)) {
      out = flag;
      return true;
    }
    return false;
  }
  static Yaml::Node write(const Value& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return bool_node(*flag);
    return Int32Kind::write(std::get<std::int32_t>(value));
  }
  // A Bool false is a real value here, not a missing one.
  static bool is_nil(const Value&) { return false; }
};

// `disable_proxy`: a list of options, a Bool, or nil.
struct DisableProxyKind {
  using Value = std::optional<DisableProxy>;
  static constexpr bool kNilable = true;
  static constexpr bool kConverter = false;
  static std::string text() { return "(Array(String) | Bool | Nil)"; }
  static Value read(Yaml::ParseContext& ctx, const Yaml::Node& node) {
    std::vector<Alternative<Value>> alternatives = {
        [](Yaml::ParseContext& c, const Yaml::Node& n) -> Value { return DisableProxy(Strings::read(c, n)); },
        [](Yaml::ParseContext& c, const Yaml::Node& n) -> Value { return DisableProxy(BoolKind::read(c, n)); },
    };
    return read_union<Value>(ctx, node, text(), alternatives);
  }
  static bool read_text(std::string_view text, Value& out) {
    // The order is nil, list, Bool, and the first that reads wins. The text "[local]" ends as a
    // list of one option, for which Config::disabled answers true for "local" and false for
    // "downloads"; the text "true" ends as a Bool, which answers true for both.
    if (read_nil_text(text)) {
      out.reset();
      return true;
    }
    Strings::Value list;
    if (Strings::read_text(text, list)) {
      // The outer optional is nil or set, the variant inside holds the list or the Bool, so the
      // value is wrapped in DisableProxy before it is assigned.
      out = DisableProxy(std::move(list));
      return true;
    }
    bool flag = false;
    if (BoolKind::read_text(text, flag)) {
      out = DisableProxy(flag);
      return true;
    }
    return false;
  }
  static Yaml::Node write(const Value& value) {
    // Needs a value that is not nil, because the optional is dereferenced without a check; is_nil
    // tells the two cases apart.
    if (const bool* flag = std::get_if<bool>(&*value)) return bool_node(*flag);
    return Strings::write(std::get<std::vector<std::string>>(*value));
  }
  static bool is_nil(const Value& value) { return !value.has_value(); }
};

}  // namespace

const std::vector<Field<Config>>& RecordTraits<Config>::fields() {
  using C = Config;
  // Built on the first call and shared from then on. The entries follow the declaration order of
  // Config and have to be kept in step with it by hand. A member without an entry is neither read,
  // overridden nor written and keeps its default, which is intended for `loaded_from`. Members
  // that are a std::optional use a Nilable kind, except `disable_proxy`, whose own kind handles
  // nil. A new text key that must not keep the placeholder also needs a line in text_value.
  static const std::vector<Field<C>> kFields = {
      field<Int32Kind>("channel_threads", &C::channel_threads),
      field<TimeSpanKind>("channel_refresh_interval", &C::channel_refresh_interval),
      field<Int32Kind>("feed_threads", &C::feed_threads),
      field<StringKind>("output", &C::output),
      field<LogLevelKind>("log_level", &C::log_level),
      field<BoolKind>("colorize_logs", &C::colorize_logs),
      field<Nilable<RecordKind<DBConfig>>>("db", &C::db),
      field<UriKind>("database_url", &C::database_url),
      field<BoolKind>("full_refresh", &C::full_refresh),
      field<Nilable<BoolKind>>("https_only", &C::https_only),
      field<StringKind>("hmac_key", &C::hmac_key),
      field<Nilable<StringKind>>("domain", &C::domain),
      field<Strings>("alternative_domains", &C::alternative_domains),
      field<PubsubKind>("use_pubsub_feeds", &C::use_pubsub_feeds),
      field<BoolKind>("popular_enabled", &C::popular_enabled),
      field<BoolKind>("captcha_enabled", &C::captcha_enabled),
      field<BoolKind>("login_enabled", &C::login_enabled),
      field<BoolKind>("registration_enabled", &C::registration_enabled),
      field<BoolKind>("statistics_enabled", &C::statistics_enabled),
      field<Strings>("admins", &C::admins),
      field<Nilable<Int32Kind>>("external_port", &C::external_port),
      field<RecordKind<Preferences>>("default_user_preferences", &C::default_user_preferences),
      field<Strings>("dmca_content", &C::dmca_content),
      field<BoolKind>("check_tables", &C::check_tables),
      field<BoolKind>("cache_annotations", &C::cache_annotations),
      field<Nilable<StringKind>>("banner", &C::banner),
      field<Nilable<BoolKind>>("hsts", &C::hsts),
      field<DisableProxyKind>("disable_proxy", &C::disable_proxy),
      field<BoolKind>("enable_user_notifications", &C::enable_user_notifications),
      field<Nilable<StringKind>>("modified_source_code_url", &C::modified_source_code_url),
      field<FamilyKind>("force_resolve", &C::force_resolve),
      field<Int32Kind>("port", &C::port),
      field<StringKind>("host_binding", &C::host_binding),
      field<Nilable<RecordKind<SocketBindingConfig>>>("socket_binding", &C::socket_binding),
      field<Int32Kind>("max_connections", &C::max_connections),
      field<Int32Kind>("queue_timeout", &C::queue_timeout),
      field<Int32Kind>("pool_size", &C::pool_size),
      field<Nilable<RecordKind<HTTPProxyConfig>>>("http_proxy", &C::http_proxy),
      field<BoolKind>("use_innertube_for_captions", &C::use_innertube_for_captions),
      field<ListKind<RecordKind<Config::CompanionConfig>>>("pavona_companion", &C::pavona_companion),
      field<StringKind>("pavona_companion_key", &C::pavona_companion_key),
      field<CookiesKind>("cookies", &C::cookies),
      field<Int32Kind>("playlist_length_limit", &C::playlist_length_limit),
      field<Int32Kind>("import_fetch_limit", &C::import_fetch_limit),
      field<Int32Kind>("max_upload_size", &C::max_upload_size),
      field<BoolKind>("disable_abusable_api", &C::disable_abusable_api),
      field<RecordKind<Config::VideoJSConfig>>("videojs", &C::videojs),
      field<RecordKind<Jobs::JobsConfig>>("jobs", &C::jobs),
  };
  return kFields;
}

}  // namespace Pavona::ConfigSchema
