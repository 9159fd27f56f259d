/*
 * Reads a user's preferences from JSON and writes them back through one table that pairs each key
 * with a reader and a writer. Reading starts from the configured defaults and applies the matching
 * rule to each member, so a key left out keeps its default, an unknown key is ignored, and a value
 * that a rule rejects throws before a record is returned. The functions in Rules check kind and
 * range, the templates bind them to the members they fill, and writing walks the same table in
 * order.
 */
#include "server/users/preferences.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/config/config.hpp"
#include "server/text/html_escape.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace Pavona::Users {

namespace {

using boost::json::kind;
using boost::json::value;
using P = Preferences;

// Counted in characters before escaping, so the stored text can be longer: 100 ampersands become
// 500 bytes.
constexpr std::size_t kMaxCleanedCharacters = 100;
constexpr std::int32_t kMaxResultsLimit = 1500;

[[noreturn]] void wrong_kind(std::string_view key, kind expected, const value& v) {
  throw Json::TypeError(key, expected, v.kind());
}

// The view points into `v`, so callers copy the text before the parsed document goes away.
std::string_view text_of(std::string_view key, const value& v) {
  if (!v.is_string()) wrong_kind(key, kind::string, v);
  return {v.get_string().data(), v.get_string().size()};
}

// The first 100 characters, HTML-escaped. The parser has checked the UTF-8, so every byte
// that is not a continuation byte starts a character.
std::string cleaned(std::string_view text) {
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // The count is compared before it is raised, so the loop stops at the first byte of character
    // 101, and the continuation bytes of character 100 are kept.
    if (starts_character && characters++ == kMaxCleanedCharacters) break;
  }
  // Escaping follows the cut; the other way round, the cut could split an entity in the middle.
  return html_escape(text.substr(0, end));
}

// The rules by which each key's value is read; `key` names the member in errors.
struct Rules {
  static bool boolean(std::string_view key, const value& v) {
    if (!v.is_bool()) wrong_kind(key, kind::bool_, v);
    return v.get_bool();
  }

  static std::string cleaned_text(std::string_view key, const value& v) {
    return cleaned(text_of(key, v));
  }

  // Takes an array of strings, or a single string, which becomes a list of two with an empty
  // second entry: "en" gives {"en", ""}. An empty array gives an empty list.
  static std::vector<std::string> cleaned_list(std::string_view key, const value& v) {
    if (v.is_array()) {
      const boost::json::array& items = v.get_array();
      bool all_strings = true;
      for (const value& item : items) all_strings = all_strings && item.is_string();
      if (all_strings) {
        std::vector<std::string> list;
        list.reserve(items.size());
        for (const value& item : items) list.push_back(cleaned(text_of(key, item)));
        return list;
      }
    }
    // An array holding anything but strings also ends here, and text_of then throws with the
    // array's kind as the actual one.
    return {cleaned(text_of(key, v)), ""};
  }

  // Accepts a theme name or a boolean, true for "dark" and false for "light". An empty name falls
  // back to the default; other names are kept as they are, neither shortened nor escaped.
  static std::string theme(std::string_view key, const value& v, const Preferences& defaults) {
    if (v.is_string()) {
      std::string_view text = text_of(key, v);
      return text.empty() ? defaults.dark_mode : std::string(text);
    }
    return boolean(key, v) ? "dark" : "light";
  }

  static std::string optional_text(std::string_view key, const value& v) {
    return std::string(text_of(key, v));
  }

  static std::vector<std::string> plain_list(std::string_view key, const value& v) {
    if (!v.is_array()) wrong_kind(key, kind::array, v);
    std::vector<std::string> list;
    list.reserve(v.get_array().size());
    for (const value& item : v.get_array()) list.emplace_back(text_of(key, item));
    return list;
  }

  static std::int32_t clamped_count(std::string_view key, const value& v) {
    // Boost.JSON's parser uses uint64 only for integers above the int64 range, so such a value is
    // over the limit anyway.
    if (v.is_uint64()) return kMaxResultsLimit;
    if (!v.is_int64()) wrong_kind(key, kind::int64, v);
    const std::int64_t n = v.get_int64();
    // Out-of-range counts are pulled to the nearest bound instead of failing: -5 gives 0 and 2000
    // gives 1500.
    return static_cast<std::int32_t>(n < 0 ? 0 : n > kMaxResultsLimit ? kMaxResultsLimit : n);
  }

  static std::int32_t integer(std::string_view key, const value& v) {
    if (!v.is_int64() && !v.is_uint64()) wrong_kind(key, kind::int64, v);
    // The uint64 test must come first, since it keeps get_int64() from being called on a value of
    // the other kind. Unlike clamped_count, this rule throws when the value does not fit.
    if (v.is_uint64() || v.get_int64() < std::numeric_limits<std::int32_t>::min() ||
        v.get_int64() > std::numeric_limits<std::int32_t>::max())
      throw std::overflow_error("\"" + std::string(key) + "\": integer out of the 32-bit range");
    return static_cast<std::int32_t>(v.get_int64());
  }

  // Whole numbers are accepted as well as fractions, because JSON text such as 1 parses as an
  // integer, not a double.
  static float number(std::string_view key, const value& v) {
    double d = 0;
    if (v.is_int64()) {
      d = static_cast<double>(v.get_int64());
    } else if (v.is_uint64()) {
      d = static_cast<double>(v.get_uint64());
    } else if (v.is_double()) {
      d = v.get_double();
    } else {
      wrong_kind(key, kind::double_, v);
    }
    // The check precedes the cast because converting a double beyond the float range is undefined
    // behaviour; 1e39 throws here.
    if (std::fabs(d) > std::numeric_limits<float>::max())
      throw std::overflow_error("\"" + std::string(key) + "\": number out of the float range");
    return static_cast<float>(d);
  }
};

// One key: how its value is read into the record and how it is written.
struct FieldRule {
  // A view, so it must refer to text that lives as long as the table; the keys below are string
  // literals.
  std::string_view key;
  // `defaults` is passed along for null values and for the empty theme name.
  void (*read)(Preferences& p, std::string_view key, const value& v, const Preferences& defaults);
  void (*write)(const Preferences& p, std::string_view key, Json::Builder& json);
};

// The member's type picks the branch at compile time. The test has to be `if constexpr`, since
// dereferencing or looping over the field would not compile for a plain bool or number.
template <auto Member>
void write_member(const Preferences& p, std::string_view key, Json::Builder& json) {
  const auto& field = p.*Member;
  using T = std::remove_cvref_t<decltype(field)>;
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // An absent optional writes no key at all, rather than a null.
    if (field) json.field(key, *field);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    // The array object is held in a named variable so that it stays alive while the items are
    // written.
    auto list = json.array(key);
    for (const std::string& item : field) json.value(item);
  } else {
    json.field(key, field);
  }
}

// A null keeps the default; an optional text becomes absent.
template <auto Member>
bool read_null(Preferences& p, const value& v, const Preferences& defaults) {
  // Returns true when the value was null and has been dealt with, in which case the caller must
  // skip its own rule; the rule would throw on a null.
  if (!v.is_null()) return false;
  using T = std::remove_cvref_t<decltype(p.*Member)>;
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    (p.*Member).reset();
  } else {
    p.*Member = defaults.*Member;
  }
  return true;
}

// Both the member and its rule are template arguments, so the lambda captures nothing and converts
// to the plain function pointer that FieldRule holds.
template <auto Member, auto Rule>
FieldRule rule(std::string_view key) {
  return {key,
          [](Preferences& p, std::string_view k, const value& v, const Preferences& defaults) {
            if (read_null<Member>(p, v, defaults)) return;
            // The rule finishes before the assignment, so a throw leaves the member as it was.
            p.*Member = Rule(k, v);
          },
          write_member<Member>};
}

// Built by hand because Rules::theme takes the defaults as a third argument, which the call made
// in rule() does not pass.
FieldRule theme_rule() {
  return {"dark_mode",
          [](Preferences& p, std::string_view k, const value& v, const Preferences& defaults) {
            if (read_null<&P::dark_mode>(p, v, defaults)) return;
            p.dark_mode = Rules::theme(k, v, defaults);
          },
          write_member<&P::dark_mode>};
}

const std::vector<FieldRule>& field_rules() {
  // Built once, on first use. The order here is the order of the keys in the written JSON, and a
  // preference without an entry is neither read nor written.
  static const std::vector<FieldRule> kRules = {
      rule<&P::annotations, Rules::boolean>("annotations"),
      rule<&P::annotations_subscribed, Rules::boolean>("annotations_subscribed"),
      rule<&P::preload, Rules::boolean>("preload"),
      rule<&P::autoplay, Rules::boolean>("autoplay"),
      rule<&P::automatic_instance_redirect, Rules::boolean>("automatic_instance_redirect"),
      rule<&P::captions, Rules::cleaned_list>("captions"),
      rule<&P::comments, Rules::cleaned_list>("comments"),
      rule<&P::continue_, Rules::boolean>("continue"),
      rule<&P::continue_autoplay, Rules::boolean>("continue_autoplay"),
      theme_rule(),
      rule<&P::latest_only, Rules::boolean>("latest_only"),
      rule<&P::listen, Rules::boolean>("listen"),
      rule<&P::local, Rules::boolean>("local"),
      rule<&P::watch_history, Rules::boolean>("watch_history"),
      rule<&P::vr_mode, Rules::boolean>("vr_mode"),
      rule<&P::show_nick, Rules::boolean>("show_nick"),
      rule<&P::locale, Rules::cleaned_text>("locale"),
      rule<&P::region, Rules::optional_text>("region"),
      rule<&P::max_results, Rules::clamped_count>("max_results"),
      rule<&P::notifications_only, Rules::boolean>("notifications_only"),
      rule<&P::player_style, Rules::cleaned_text>("player_style"),
      rule<&P::quality, Rules::cleaned_text>("quality"),
      rule<&P::quality_dash, Rules::cleaned_text>("quality_dash"),
      rule<&P::default_home, Rules::optional_text>("default_home"),
      rule<&P::feed_menu, Rules::plain_list>("feed_menu"),
      rule<&P::related_videos, Rules::boolean>("related_videos"),
      rule<&P::sort, Rules::cleaned_text>("sort"),
      rule<&P::speed, Rules::number>("speed"),
      rule<&P::thin_mode, Rules::boolean>("thin_mode"),
      rule<&P::unseen_only, Rules::boolean>("unseen_only"),
      rule<&P::video_loop, Rules::boolean>("video_loop"),
      rule<&P::extend_desc, Rules::boolean>("extend_desc"),
      rule<&P::volume, Rules::integer>("volume"),
      rule<&P::save_player_pos, Rules::boolean>("save_player_pos"),
      rule<&P::default_playlist, Rules::optional_text>("default_playlist"),
      rule<&P::search_privacy, Rules::boolean>("search_privacy"),
  };
  return kRules;
}

const FieldRule* rule_of(std::string_view key) {
  // The table is never changed after it is built, so the returned pointer stays valid. Null means
  // the key is unknown.
  for (const FieldRule& rule : field_rules())
    if (rule.key == key) return &rule;
  return nullptr;
}

}  // namespace

// Copies member by member, so a new preference needs a line here as well as an entry in the table.
Preferences Preferences::defaults(const ConfigPreferences& c) {
  Preferences p;
  p.annotations = c.annotations;
  p.annotations_subscribed = c.annotations_subscribed;
  p.preload = c.preload;
  p.autoplay = c.autoplay;
  p.automatic_instance_redirect = c.automatic_instance_redirect;
  p.captions = c.captions;
  p.comments = c.comments;
  p.continue_ = c.continue_;
  p.continue_autoplay = c.continue_autoplay;
  p.dark_mode = c.dark_mode;
  p.latest_only = c.latest_only;
  p.listen = c.listen;
  p.local = c.local;
  p.watch_history = c.watch_history;
  p.vr_mode = c.vr_mode;
  p.show_nick = c.show_nick;
  p.locale = c.locale;
  p.region = c.region;
  p.max_results = c.max_results;
  p.notifications_only = c.notifications_only;
  p.player_style = c.player_style;
  p.quality = c.quality;
  p.quality_dash = c.quality_dash;
  p.default_home = c.default_home;
  p.feed_menu = c.feed_menu;
  p.related_videos = c.related_videos;
  p.sort = c.sort;
  p.speed = c.speed;
  p.thin_mode = c.thin_mode;
  p.unseen_only = c.unseen_only;
  p.video_loop = c.video_loop;
  p.extend_desc = c.extend_desc;
  p.volume = c.volume;
  p.save_player_pos = c.save_player_pos;
  // The one member that takes nothing from the configuration.
  p.default_playlist = std::nullopt;
  p.search_privacy = c.search_privacy;
  return p;
}

Preferences Preferences::defaults() { return defaults(CONFIG().default_user_preferences); }

Preferences Preferences::from_json(std::string_view text, const ConfigPreferences& config) {
  // The size is checked first, so an oversized text is refused without being parsed.
  if (text.size() > kMaxTextSize)
    throw Json::ParseError("preferences longer than " + std::to_string(kMaxTextSize) + " bytes", 1,
                           1, kMaxTextSize);
  const boost::json::object members = Json::parse_object(text);
  // Kept apart from `p` and never modified, so a null or an empty theme gets the configured value
  // whatever has been read so far.
  const Preferences fallback = defaults(config);
  Preferences p = fallback;
  for (const auto& member : members) {
    const std::string_view key(member.key().data(), member.key().size());
    // Exceptions from a rule pass through to the caller: one bad value rejects the whole text.
    if (const FieldRule* rule = rule_of(key)) rule->read(p, key, member.value(), fallback);
  }
  return p;
}

// Takes the defaults from the running configuration; the overload above lets the caller supply
// others.
Preferences Preferences::from_json(std::string_view text) {
  return from_json(text, CONFIG().default_user_preferences);
}

std::string Preferences::to_json() const {
  std::string out;
  Json::Builder json(out);
  to_json(json);
  return out;
}

// Writes the record as one object into the caller's builder, so it can form part of a larger
// document.
void Preferences::to_json(Json::Builder& json) const {
  auto object = json.object();
  for (const FieldRule& rule : field_rules()) rule.write(*this, rule.key, json);
}

}  // namespace Pavona::Users
