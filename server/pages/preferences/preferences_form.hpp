#pragma once
// The preferences form as POST "/preferences" reads it: every field turned into a complete
// Preferences record, and an administrator's server-wide settings.
//
// Rules: a checkbox is on exactly when posted as "on" (a missing one is off); a missing text
// takes the configured default; a number that is missing, not a finite number or outside its
// type takes the configured default; a missing entry of `comments[N]` / `captions[N]` takes the
// default's entry N (none beyond it: std::out_of_range); `feed_menu[0..3]` keep the posted
// entries that name a feed; a `dark_mode` other than "", "light" and "dark" and a
// `default_home` that names no feed take the configured default. The record then gets the
// normalisation of every stored preferences text (Preferences::from_json): short texts cut
// to 100 characters and HTML-escaped, `max_results` clamped to 0..1500.
#include "server/base/config/config.hpp"
#include "server/base/config/preferences.hpp"
#include "server/base/web/query_params.hpp"

#include <array>
#include <string_view>

namespace Pavona::Frontend {

// The feeds a home page or feed menu may name, the empty text (the search page) first; a
// visitor has the first three.
inline constexpr std::array<std::string_view, 5> kFeedOptions = {"", "Popular", "Trending", "Subscriptions",
                                                                 "Playlists"};
// The themes: "" follows the browser.
inline constexpr std::array<std::string_view, 3> kDarkModes = {"", "light", "dark"};

Preferences read_preferences_form(const Web::QueryParams& fields, const Preferences& defaults);

// `config` with the administrator's fields applied: "admin_default_home" (kept when missing
// or naming no feed), "admin_feed_menu[0..3]" (always assigned, as `feed_menu`), the five
// switches and "modified_source_code_url" (none when blank; an address that is not http or
// https leaves the setting as it was).
Config read_admin_form(const Web::QueryParams& fields, Config config);

}  // namespace Pavona::Frontend
