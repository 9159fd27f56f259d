/*
 * Turns preferences into JSON and back by walking the table from preference_fields(). The public
 * readers all end in read_preferences, which copies the defaults and lets read_field overwrite the
 * member of each known key; the member's type picks the overload of Reader that converts the
 * value. The `stored` flag travels from from_stored_json down to Reader::text and is the only
 * difference between the two ways of reading. Writing goes through the same table in order and
 * changes no value.
 */
#include "server/base/config/preferences.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/config/preference_fields.hpp"
#include "server/base/text/html_escape.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Pavona {

namespace {

using boost::json::kind;
using boost::json::value;

constexpr std::size_t kMaxCleanedCharacters = 100;
constexpr std::int32_t kMaxResultsLimit = 1500;

[[noreturn]] void wrong_kind(std::string_view key, kind expected, const value& v) {
  throw Json::TypeError(key, expected, v.kind());
}

// The view points into `v`, so it is valid only while the parsed object lives; the Reader
// overloads copy it into a string before they return.
std::string_view text_of(std::string_view key, const value& v) {
  if (!v.is_string()) wrong_kind(key, kind::string, v);
  return {v.get_string().data(), v.get_string().size()};
}

// The text with the five escapes html_escape writes turned back into their characters; any
// other "&" stays as it is.
std::string unescaped(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  // One pass from left to right that does not look at its own output again: "&amp;lt;" gives
  // "&lt;" and not "<", so a text in which someone literally typed "&lt;" survives.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [escape, character] : kEscapes) {
        if (text.substr(i).starts_with(escape)) {
          out += character;
          i += escape.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The first 100 characters, HTML-escaped. The parser has checked the UTF-8, so every byte
// that is not a continuation byte starts a character.
std::string cleaned(std::string_view text) {
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    // The count is compared before it is raised, so the loop stops at the first byte of character
    // 101 and cannot split a character. With 101 times a two-byte "é" it stops at end = 200; with
    // exactly 100 it runs to the end and cuts nothing.
    if (starts_character && characters++ == kMaxCleanedCharacters) break;
  }
  // Escaping comes after the cut, so no escape is cut in half. The result can therefore be longer
  // than the limit: 100 times "&" becomes 500 characters.
  return html_escape(text.substr(0, end));
}

// Reads a value that is not null by its field's rule. It is called with the member's
// default, whose type picks the kind to read; `key` names the member in errors.
struct Reader {
  std::string_view key;
  PreferenceRule rule;
  const value& v;
  // A record this server wrote holds its texts cleaned already: they are cleaned from what
  // they stand for, so that reading it back does not escape them once more.
  bool stored;

  bool operator()(bool) const {
    if (!v.is_bool()) wrong_kind(key, kind::bool_, v);
    return v.get_bool();
  }

  std::int32_t operator()(std::int32_t) const {
    if (rule == PreferenceRule::Clamped) {
      // Boost.JSON's parser uses this kind for integers above the int64 range, so the number need
      // not be looked at to know that it is over the limit.
      if (v.is_uint64()) return kMaxResultsLimit;
      if (!v.is_int64()) wrong_kind(key, kind::int64, v);
      const std::int64_t n = v.get_int64();
      // Clamped while still 64 bits wide, so the cast cannot change the number: -5 gives 0, 40
      // stays 40 and 2000 gives 1500.
      return static_cast<std::int32_t>(n < 0 ? 0 : n > kMaxResultsLimit ? kMaxResultsLimit : n);
    }
    if (!v.is_int64() && !v.is_uint64()) wrong_kind(key, kind::int64, v);
    // The uint64 test comes first so that get_int64 is called only on a value that holds an int64.
    if (v.is_uint64() || v.get_int64() < std::numeric_limits<std::int32_t>::min() ||
        v.get_int64() > std::numeric_limits<std::int32_t>::max())
      throw std::overflow_error("\"" + std::string(key) + "\": integer out of the 32-bit range");
    return static_cast<std::int32_t>(v.get_int64());
  }

  float operator()(float) const {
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
    // Tested on the double, because converting a value beyond the float range is undefined: 1e39
    // throws here, while 3e38 passes.
    if (std::fabs(d) > std::numeric_limits<float>::max())
      throw std::overflow_error("\"" + std::string(key) + "\": number out of the float range");
    return static_cast<float>(d);
  }

  std::string operator()(const std::string& fallback) const {
    if (rule == PreferenceRule::Theme) {
      if (v.is_string()) {
        std::string_view text = text_of(key, v);
        return text.empty() ? fallback : std::string(text);
      }
      // What is not a string must be a bool. The argument `false` only selects the bool overload,
      // which throws the TypeError for a number, a list or an object.
      return (*this)(false) ? "dark" : "light";
    }
    return text(text_of(key, v));
  }

  std::optional<std::string> operator()(const std::optional<std::string>&) const { return text(text_of(key, v)); }

  std::vector<std::string> operator()(const std::vector<std::string>&) const {
    // An array with an entry that is not a text also takes this path, and text_of then throws for
    // the value as a whole: `["en", 1]` is reported as an array where a string was expected. An
    // empty array counts as a list of texts and gives an empty list.
    if (rule == PreferenceRule::Cleaned && !is_list_of_texts()) return {text(text_of(key, v)), ""};
    if (!v.is_array()) wrong_kind(key, kind::array, v);
    std::vector<std::string> list;
    list.reserve(v.get_array().size());
    for (const value& item : v.get_array()) list.push_back(text(text_of(key, item)));
    return list;
  }

  std::string text(std::string_view text) const {
    if (rule != PreferenceRule::Cleaned) return std::string(text);
    // A stored "a&amp;b" is first turned into "a&b" and then escaped to "a&amp;b" again; cleaned
    // directly it would grow to "a&amp;amp;b". Unescaping first also makes the limit of 100 count
    // the characters meant, not those of their escapes.
    return stored ? cleaned(unescaped(text)) : cleaned(text);
  }

  bool is_list_of_texts() const {
    if (!v.is_array()) return false;
    for (const value& item : v.get_array())
      if (!item.is_string()) return false;
    return true;
  }
};

// A null keeps the default; an optional text becomes absent.
void read_field(const PreferenceField& field, const value& v, Preferences& p, const Preferences& defaults,
                bool stored) {
  // The lambda is instantiated once for each type of member pointer, so `if constexpr` can leave
  // out the code that would not compile for that type.
  std::visit(
      [&](auto member) {
        auto& target = p.*member;
        using T = std::remove_cvref_t<decltype(target)>;
        if (v.is_null()) {
          if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            target.reset();
          } else {
            target = defaults.*member;
          }
          return;
        }
        target = Reader{field.key, field.rule, v, stored}(defaults.*member);
      },
      field.member);
}

void write_field(const PreferenceField& field, const Preferences& p, Json::Builder& json) {
  std::visit(
      [&](auto member) {
        const auto& held = p.*member;
        using T = std::remove_cvref_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          if (held) json.field(field.key, *held);
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          auto list = json.array(field.key);
          for (const std::string& item : held) json.value(item);
        } else {
          json.field(field.key, held);
        }
      },
      field.member);
}

// Searches the table from the start for each key of the text. Null means an unknown key, which
// read_preferences skips without looking at its value.
const PreferenceField* field_of(std::string_view key) {
  for (const PreferenceField& field : preference_fields())
    if (field.key == key) return &field;
  return nullptr;
}

Preferences read_preferences(std::string_view text, const Preferences& defaults, bool stored) {
  // The limit counts bytes, not characters, and a text of exactly 65536 bytes still passes.
  if (text.size() > Preferences::kMaxTextSize)
    throw Json::ParseError("preferences longer than " + std::to_string(Preferences::kMaxTextSize) + " bytes", 1, 1,
                           Preferences::kMaxTextSize);
  const boost::json::object members = Json::parse_object(text);
  // A full copy, so that a key the text lacks keeps its default. `defaults` is passed on unchanged
  // as well, since a null or an empty `dark_mode` takes its value from there. If a field throws,
  // this copy is dropped and the caller gets nothing.
  Preferences p = defaults;
  for (const auto& member : members) {
    const std::string_view key(member.key().data(), member.key().size());
    if (const PreferenceField* field = field_of(key)) read_field(*field, member.value(), p, defaults, stored);
  }
  return p;
}

}  // namespace

Preferences Preferences::defaults() { return CONFIG().default_user_preferences; }

Preferences Preferences::from_json(std::string_view text, const Preferences& defaults) {
  return read_preferences(text, defaults, false);
}

Preferences Preferences::from_stored_json(std::string_view text, const Preferences& defaults) {
  return read_preferences(text, defaults, true);
}

Preferences Preferences::from_stored_json(std::string_view text) {
  return from_stored_json(text, CONFIG().default_user_preferences);
}

Preferences Preferences::from_json(std::string_view text) { return from_json(text, CONFIG().default_user_preferences); }

std::string Preferences::to_json() const {
  std::string out;
  Json::Builder json(out);
  to_json(json);
  return out;
}

void Preferences::to_json(Json::Builder& json) const {
  // Kept in a variable so that it lives until the last field is written; as a temporary it would
  // be destroyed before the loop starts.
  auto object = json.object();
  for (const PreferenceField& field : preference_fields()) write_field(field, *this, json);
}

}  // namespace Pavona
