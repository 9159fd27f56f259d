/*
 * Turns posted form fields into settings records and stores nothing itself; the caller saves what
 * it gets back. Both entry points read through a Form, whose methods settle per kind of field what
 * a missing or unreadable value becomes. The preferences reader fills a fresh record, passes it
 * through JSON for the common normalisation and then puts back the optional values that JSON
 * cannot carry. The administrator's reader edits its own copy of the configuration, so the one in
 * force stays as it is until the caller replaces it.
 */
#include "server/pages/preferences/preferences_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace Pavona::Frontend {

namespace {

// A fixed set of ASCII blanks, so the answer depends neither on the locale nor on the sign of the
// char.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the argument's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole trimmed text has to be the number: " +12 " gives 12, while "12px", an empty text and a
// value outside the type give nothing.
template <class Number>
std::optional<Number> number(std::string_view text) {
  text = trimmed(text);
  // from_chars accepts a leading minus but no plus, so the plus is taken off first.
  if (text.starts_with('+')) text.remove_prefix(1);
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For "12px" from_chars succeeds with 12 but stops at the "p"; comparing `end` with the end of
  // the text is what rejects it.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The match is exact and case-sensitive, and the empty text counts as a feed.
bool is_feed(std::string_view value) {
  return std::find(kFeedOptions.begin(), kFeedOptions.end(), value) != kFeedOptions.end();
}

class Form {
 public:
  explicit Form(const Web::QueryParams& fields) : fields_(fields) {}

  // Browsers post nothing for an unticked box, so a missing field has to mean off; falling back to
  // a default would make a box that is on by default impossible to turn off.
  bool checkbox(std::string_view name) const { return fields_.get(name).value_or("off") == "on"; }

  std::string text(std::string_view name, const std::string& fallback) const {
    const std::optional<std::string_view> value = fields_.get(name);
    // A field posted empty is kept as an empty text; the fallback is for a missing one.
    return value ? std::string(*value) : fallback;
  }

  // Keeps a missing field (nullopt) apart from one posted empty, which text() cannot do.
  std::optional<std::string> optional_text(std::string_view name) const {
    const std::optional<std::string_view> value = fields_.get(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  }

  float speed(float fallback) const {
    const std::optional<std::string_view> value = fields_.get("speed");
    if (!value) return fallback;
    const std::optional<float> parsed = number<float>(*value);
    // from_chars also reads "inf" and "nan" as floats, hence the check for a finite value.
    return parsed && std::isfinite(*parsed) ? *parsed : fallback;
  }

  std::int32_t integer(std::string_view name, std::int32_t fallback) const {
    const std::optional<std::string_view> value = fields_.get(name);
    if (!value) return fallback;
    return number<std::int32_t>(*value).value_or(fallback);
  }

  std::vector<std::string> fixed_list(std::string_view name, std::size_t size,
                                      const std::vector<std::string>& fallback) const {
    std::vector<std::string> list;
    for (std::size_t index = 0; index < size; ++index) {
      // Fields are looked up by their indexed names, "comments[0]" and "comments[1]" for a size of
      // 2. The fallback's entry is touched only when the field is missing, so a shorter fallback
      // matters just then.
      const std::optional<std::string_view> value = fields_.get(std::string(name) + "[" + std::to_string(index) + "]");
      list.push_back(value ? std::string(*value) : fallback.at(index));
    }
    return list;
  }

  std::vector<std::string> menu(std::string_view name) const {
    std::vector<std::string> list;
    for (int index = 0; index < 4; ++index) {
      const std::optional<std::string_view> value = fields_.get(std::string(name) + "[" + std::to_string(index) + "]");
      // The empty text passes is_feed, so it needs its own test here. A dropped entry leaves no
      // gap: "Popular", "", "Trending" becomes a list of two. No default steps in, which lets a
      // user empty the menu.
      if (value && !value->empty() && is_feed(*value)) list.emplace_back(*value);
    }
    return list;
  }

 private:
  // Not a copy: the fields must outlive the Form.
  const Web::QueryParams& fields_;
};

}  // namespace

Preferences read_preferences_form(const Web::QueryParams& fields, const Preferences& defaults) {
  const Form form(fields);
  Preferences read;
  read.video_loop = form.checkbox("video_loop");
  read.annotations = form.checkbox("annotations");
  read.annotations_subscribed = form.checkbox("annotations_subscribed");
  read.preload = form.checkbox("preload");
  read.autoplay = form.checkbox("autoplay");
  read.continue_ = form.checkbox("continue");
  read.continue_autoplay = form.checkbox("continue_autoplay");
  read.listen = form.checkbox("listen");
  read.local = form.checkbox("local");
  read.watch_history = form.checkbox("watch_history");
  read.speed = form.speed(defaults.speed);
  read.player_style = form.text("player_style", defaults.player_style);
  read.quality = form.text("quality", defaults.quality);
  read.quality_dash = form.text("quality_dash", defaults.quality_dash);
  read.volume = form.integer("volume", defaults.volume);
  read.extend_desc = form.checkbox("extend_desc");
  read.vr_mode = form.checkbox("vr_mode");
  read.save_player_pos = form.checkbox("save_player_pos");
  read.show_nick = form.checkbox("show_nick");
  read.comments = form.fixed_list("comments", 2, defaults.comments);
  read.captions = form.fixed_list("captions", 3, defaults.captions);
  read.related_videos = form.checkbox("related_videos");
  std::optional<std::string> home = form.optional_text("default_home");
  // An empty posted value names a feed and is kept; only a missing or unknown one gives way to the
  // default.
  read.default_home = home && is_feed(*home) ? home : defaults.default_home;
  read.feed_menu = form.menu("feed_menu");
  read.automatic_instance_redirect = form.checkbox("automatic_instance_redirect");
  // Held apart from `read` until after the JSON round trip, so that a missing region stays
  // missing.
  const std::optional<std::string> region = form.optional_text("region");
  read.locale = form.text("locale", defaults.locale);
  const std::string theme = form.text("dark_mode", defaults.dark_mode);
  read.dark_mode =
      std::find(kDarkModes.begin(), kDarkModes.end(), theme) != kDarkModes.end() ? theme : defaults.dark_mode;
  read.thin_mode = form.checkbox("thin_mode");
  read.max_results = form.integer("max_results", defaults.max_results);
  read.sort = form.text("sort", defaults.sort);
  read.latest_only = form.checkbox("latest_only");
  read.unseen_only = form.checkbox("unseen_only");
  read.notifications_only = form.checkbox("notifications_only");
  const std::optional<std::string> playlist = form.optional_text("default_playlist");
  read.search_privacy = form.checkbox("search_privacy");

  // The reading rules of every stored text, then the values that text cannot say: an absent
  // optional text would read as its default there.
  Preferences stored = Preferences::from_json(read.to_json(), defaults);
  stored.region = region;
  stored.default_home = read.default_home;
  stored.default_playlist = playlist;
  return stored;
}

Config read_admin_form(const Web::QueryParams& fields, Config config) {
  const Form form(fields);
  // A reference into the copied `config`, so what is assigned through it is part of the returned
  // value.
  Preferences& defaults = config.default_user_preferences;
  if (const std::optional<std::string> home = form.optional_text("admin_default_home"); home && is_feed(*home))
    defaults.default_home = home;
  defaults.feed_menu = form.menu("admin_feed_menu");
  // A missing field switches the setting off instead of leaving it, so the form that posts here
  // has to offer each of these switches.
  config.popular_enabled = form.checkbox("popular_enabled");
  config.captcha_enabled = form.checkbox("captcha_enabled");
  config.login_enabled = form.checkbox("login_enabled");
  config.registration_enabled = form.checkbox("registration_enabled");
  config.statistics_enabled = form.checkbox("statistics_enabled");
  // The trimmed view points into the temporary that text() returns, so it is copied into a string
  // within the same statement.
  const std::string address(trimmed(form.text("modified_source_code_url", "")));
  // A missing field reads as empty too and clears the setting.
  if (address.empty()) {
    config.modified_source_code_url.reset();
  } else if (address.starts_with("https://") || address.starts_with("http://")) {
    config.modified_source_code_url = address;
  }
  return config;
}

}  // namespace Pavona::Frontend
