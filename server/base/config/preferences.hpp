#pragma once
// One visitor's settings, and the server-wide defaults of them (`default_user_preferences`).
// The same JSON text holds a visitor's in the PREFS cookie, in the `preferences` column of an
// account and in the account export; every key a text lacks takes the configured default, so
// an old or partial text still reads as a complete record. Every preference, its key and its
// reading rules are listed once, in preference_fields.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Builder;
}

namespace Pavona {

// Members are in the order of the JSON keys; their initialisers are the defaults of a
// configuration that does not name them.
struct Preferences {
  bool annotations = false;
  bool annotations_subscribed = false;
  bool preload = true;
  bool autoplay = false;
  bool automatic_instance_redirect = false;
  std::vector<std::string> captions = {"", "", ""};
  std::vector<std::string> comments = {"youtube", ""};
  bool continue_ = false;  // key "continue"
  bool continue_autoplay = true;
  std::string dark_mode;
  bool latest_only = false;
  bool listen = false;
  bool local = false;
  bool watch_history = true;
  bool vr_mode = true;
  bool show_nick = true;
  std::string locale = "en-US";
  // A visitor's text may make it absent; the configuration always gives one.
  std::optional<std::string> region = "US";
  std::int32_t max_results = 40;
  bool notifications_only = false;
  std::string player_style = "pavona";
  std::string quality = "dash";
  std::string quality_dash = "auto";
  std::optional<std::string> default_home = "Popular";
  std::vector<std::string> feed_menu = {"Popular", "Trending", "Subscriptions", "Playlists"};
  bool related_videos = true;
  std::string sort = "published";
  float speed = 1.0f;
  bool thin_mode = false;
  bool unseen_only = false;
  bool video_loop = false;
  bool extend_desc = false;
  std::int32_t volume = 100;
  bool save_player_pos = false;
  // Only a visitor's own: no configuration key reads or writes it, so its default is none.
  std::optional<std::string> default_playlist;
  bool search_privacy = false;

  // Longest text a reader takes; a longer one is refused before it is parsed.
  static constexpr std::size_t kMaxTextSize = 64 * 1024;

  // The defaults of the process's configuration (CONFIG()).
  static Preferences defaults();

  // Reads a JSON object over `defaults`:
  //  - an unknown key is skipped whatever its value; of a repeated key the last value counts;
  //  - null keeps the default, but makes `region`, `default_home` and `default_playlist` absent;
  //  - short texts (`locale`, `player_style`, `quality`, `quality_dash`, `sort`) and the
  //    entries of `captions` and `comments` are cut to 100 characters and HTML-escaped; a
  //    single string in place of either list gives that string and "";
  //  - `dark_mode`: "" gives the default, true "dark", false "light", other text as it is;
  //  - `max_results` is clamped to 0..1500; `volume` must fit 32 bits; `speed` a float.
  // Throws Json::ParseError for text that is not JSON or is longer than kMaxTextSize,
  // Json::TypeError for an object or value of the wrong kind, std::overflow_error for a
  // `volume` or `speed` beyond its type. No partial record is returned.
  static Preferences from_json(std::string_view text, const Preferences& defaults);
  // The same over the process's configured defaults.
  static Preferences from_json(std::string_view text);
  // Reads a record this server wrote (to_json of a record read as above): the same rules, but a
  // cleaned text is cleaned from the characters its escapes stand for, so a text read back any
  // number of times stays as it was first cleaned. For the database and the PREFS cookie.
  static Preferences from_stored_json(std::string_view text, const Preferences& defaults);
  static Preferences from_stored_json(std::string_view text);

  // Compact JSON of every field in member order (preference_fields()); absent optional texts
  // are left out, `speed` keeps a fraction (1.0). Values are written as held, without the
  // reading rules.
  std::string to_json() const;
  void to_json(Json::Builder& json) const;

  bool operator==(const Preferences&) const = default;
};

}  // namespace Pavona
