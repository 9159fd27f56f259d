/*
 * Builds the HTML of the preferences form and of the data-control page in one pass over a Writer,
 * whose finished markup the two public functions return with take(). preferences_view opens the
 * form, runs the section functions in page order and closes it. Each section closes every element
 * it opened, so the nesting holds whichever optional sections are left out. The small helpers
 * write single controls, and a control's name serves both as the posted field and as the id its
 * label points to. Nothing is stored here: the sections only read the PreferencesPage they are
 * given.
 */
#include "server/pages/preferences/preferences_view.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/i18n/locale_names.hpp"
#include "server/base/tables/caption_languages.hpp"
#include "server/base/tables/regions.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/preferences/preferences_form.hpp"

#include <array>
#include <cstdio>
#include <span>

namespace Pavona::Frontend {

namespace {

using Html::Attr;
using Html::Markup;
using Html::Writer;

// Written exactly as speed_text prints a speed, because player_section finds the current one by
// comparing texts. An entry such as "1.50" would never be marked as selected.
constexpr std::array<std::string_view, 8> kSpeeds = {"2.0", "1.75", "1.5", "1.25", "1.0", "0.75", "0.5", "0.25"};
// "dash" has to stay first: player_section drops the first entry when that quality is disabled.
constexpr std::array<std::string_view, 4> kQualities = {"dash", "hd720", "medium", "small"};
constexpr std::array<std::string_view, 12> kDashQualities = {"auto", "best", "4320p", "2160p", "1440p", "1080p",
                                                             "720p", "480p", "360p",  "240p",  "144p",  "worst"};
// The empty value means no source. It has no translation key of its own, so value_texts shows it
// as "none".
constexpr std::array<std::string_view, 3> kCommentSources = {"", "youtube", "reddit"};
constexpr std::array<std::string_view, 2> kPlayerStyles = {"pavona", "youtube"};
// Each value is both what the form posts and the key its text is translated by, so changing one
// here changes both.
constexpr std::array<std::string_view, 6> kSortOrders = {"published",      "published - reverse",
                                                         "alphabetically", "alphabetically - reverse",
                                                         "channel name",   "channel name - reverse"};

// A text whose translation key is made of a prefix and a value.
Markup keyed(std::string_view locale, std::string_view prefix, std::string_view value) {
  // The prefix keeps short values apart from other keys: "medium" with
  // "preferences_quality_option_" looks up "preferences_quality_option_medium".
  return translated_or_text(locale, std::string(prefix) + std::string(value));
}

// `target` must equal the id of the control it names, or a click on the label no longer reaches
// it. The helpers below write the field name as the id, so callers pass that name.
void label(Writer& out, std::string_view locale, std::string_view target, I18n::Key key) {
  out.element("label", {{"for", target}}, translated(locale, key));
}

// A browser posts nothing for a box that is unticked or disabled. Whoever reads the form therefore
// has to take a missing field as off, and cannot tell those two cases apart.
void checkbox(Writer& out, std::string_view locale, std::string_view name, I18n::Key key, bool checked,
              bool disabled = false) {
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, name, key);
  // "checked" and "disabled" work by being present, whatever their value, so an off state can only
  // be written by leaving the attribute out. That is why each combination has its own attribute
  // list.
  if (checked && disabled) {
    out.open("input",
             {{"name", name}, {"id", name}, {"type", "checkbox"}, Attr::bare("checked"), Attr::bare("disabled")});
  } else if (checked) {
    out.open("input", {{"name", name}, {"id", name}, {"type", "checkbox"}, Attr::bare("checked")});
  } else if (disabled) {
    out.open("input", {{"name", name}, {"id", name}, {"type", "checkbox"}, Attr::bare("disabled")});
  } else {
    out.open("input", {{"name", name}, {"id", name}, {"type", "checkbox"}});
  }
  out.close("div");
}

// `text` is finished markup and is written as such, so a caller with plain text, such as a
// playlist title, escapes it first. `value` is passed as a plain attribute value.
void option(Writer& out, std::string_view value, bool selected, const Markup& text) {
  if (selected) {
    out.element("option", {{"value", value}, Attr::bare("selected")}, text);
  } else {
    out.element("option", {{"value", value}}, text);
  }
}

// One select over `values`, the option texts made by `text_of`.
template <class Values, class TextOf>
void select(Writer& out, std::string_view name, const Values& values, const std::optional<std::string>& current,
            TextOf text_of, std::string_view css_class = {}) {
  if (css_class.empty()) {
    out.open("select", {{"name", name}, {"id", name}});
  } else {
    out.open("select", {{"name", name}, {"id", name}, {"class", css_class}});
  }
  // At most one option is marked when the values are distinct. If `current` is unset or not among
  // `values`, none is, and the browser then shows and posts the first one, so the first entry of a
  // list acts as its default.
  for (const auto& value : values) option(out, value, current && *current == value, text_of(value));
  out.close("select");
}

// One labelled row with a single select. Rows holding several selects under one label, such as
// comments, captions and the feed menu, open their own div and call select directly.
template <class Values, class TextOf>
void select_group(Writer& out, std::string_view locale, std::string_view name, I18n::Key key, const Values& values,
                  const std::optional<std::string>& current, TextOf text_of) {
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, name, key);
  select(out, name, values, current, text_of);
  out.close("div");
}

// Option texts: the value as its own key, the empty value as `empty_key`.
auto value_texts(std::string_view locale, I18n::Key empty_key) {
  // The lambda keeps only a view of the locale, so it must not outlive that text; here it is used
  // up within the call it is passed to. For comments, "" gives the text of "none", while "reddit"
  // is looked up as itself.
  return [locale, empty_key](std::string_view value) {
    return value.empty() ? translated(locale, empty_key) : translated_or_text(locale, value);
  };
}

// A stored list may be shorter than the row of selects. With two entries and four selects, indexes
// 2 and 3 give no value, and select then marks no option instead of reading past the end.
std::optional<std::string> entry(const std::vector<std::string>& list, std::size_t index) {
  if (index < list.size()) return list[index];
  return std::nullopt;
}

// The label of the `index`th select (from 0) after the first of a row that one visible label
// names: the same text and the select's place, for a screen reader only.
void later_select_label(Writer& out, std::string_view locale, std::string_view field, I18n::Key key,
                        std::size_t index) {
  // The number counts from 1, as a reader would: the select at index 1 is announced as the label's
  // text followed by 2.
  out.open("label", {{"class", "visually-hidden"}, {"for", field}});
  out.markup(translated(locale, key)).raw(" ").number(static_cast<std::int64_t>(index + 1));
  out.close("label");
}

// Selects named `name[N]` for `count` entries, each over the feeds of `options`.
void feed_menu_selects(Writer& out, std::string_view locale, std::string_view name, std::size_t count,
                       const std::vector<std::string>& current, std::span<const std::string_view> options,
                       I18n::Key empty_key) {
  // The caller writes the visible label for `name[0]`, so only the selects from index 1 on get a
  // hidden one. The index in the field name carries the position in the menu, so a count of 4
  // posts `name[0]` to `name[3]`.
  for (std::size_t index = 0; index < count; ++index) {
    const std::string field = std::string(name) + "[" + std::to_string(index) + "]";
    if (index > 0) later_select_label(out, locale, field, "preferences_feed_menu_label", index);
    select(out, field, options, entry(current, index), value_texts(locale, empty_key));
  }
}

// %g drops trailing zeros, so 2.0 prints as "2" and gets ".0" back, while 1.25 is already "1.25".
// Its six significant digits keep the text well within the 32 characters.
std::string speed_text(float speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(speed));
  std::string out(text);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Two features the configuration can disable change this section: "local" locks its checkbox, and
// "dash" removes one quality and the whole select of DASH qualities.
void player_section(Writer& out, const PreferencesPage& page) {
  const std::string_view locale = page.locale;
  const Preferences& p = page.preferences;
  const Config& config = page.config;
  out.element("legend", {}, translated(locale, "preferences_category_player"));
  checkbox(out, locale, "video_loop", "preferences_video_loop_label", p.video_loop);
  checkbox(out, locale, "preload", "preferences_preload_label", p.preload);
  checkbox(out, locale, "autoplay", "preferences_autoplay_label", p.autoplay);
  checkbox(out, locale, "continue", "preferences_continue_label", p.continue_);
  checkbox(out, locale, "continue_autoplay", "preferences_continue_autoplay_label", p.continue_autoplay);
  // When the feature is disabled the box shows unticked even if the stored preference is on, so
  // the page doesn't promise what the server won't do. The disabled box is also left out of what
  // the browser posts.
  const bool local_off = config.disabled("local");
  checkbox(out, locale, "local", "preferences_local_label", p.local && !local_off, local_off);
  checkbox(out, locale, "listen", "preferences_listen_label", p.listen);

  // The options carry no value: the browser posts the number as written.
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "speed", "preferences_speed_label");
  out.open("select", {{"name", "speed"}, {"id", "speed"}});
  // Compared as text and not as numbers: a stored 1.5 becomes "1.5" and marks the third option.
  const std::string current_speed = speed_text(p.speed);
  for (std::string_view speed : kSpeeds) {
    if (speed == current_speed) {
      out.element("option", {Attr::bare("selected")}, speed);
    } else {
      out.element("option", {}, speed);
    }
  }
  out.close("select").close("div");

  const bool dash_off = config.disabled("dash");
  // Copied because the entry to drop depends on the running configuration and the array is
  // constant. The views still point at the literals, so the copy is cheap.
  std::vector<std::string_view> qualities(kQualities.begin(), kQualities.end());
  // Leaves hd720, medium and small. An account that still has "dash" stored matches none of them,
  // so the browser shows hd720.
  if (dash_off) qualities.erase(qualities.begin());
  select_group(out, locale, "quality", "preferences_quality_label", qualities, p.quality,
               [locale](std::string_view value) { return keyed(locale, "preferences_quality_option_", value); });
  // Without this select the form posts no quality_dash field at all.
  if (!dash_off) {
    select_group(out, locale, "quality_dash", "preferences_quality_dash_label", kDashQualities, p.quality_dash,
                 [locale](std::string_view value) { return keyed(locale, "preferences_quality_dash_option_", value); });
  }

  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "volume", "preferences_volume_label");
  // The same text sets the slider's position and the number beside it, so the two agree when the
  // page opens. Later changes are left to the handler named in data-onrange.
  const std::string volume = std::to_string(p.volume);
  out.open("input", {{"type", "range"},
                     {"name", "volume"},
                     {"id", "volume"},
                     {"data-onrange", "update_volume_value"},
                     {"min", "0"},
                     {"max", "100"},
                     {"step", "5"},
                     {"value", volume}});
  out.element("span", {{"class", "pure-form-message-inline"}, {"id", "volume-value"}}, volume);
  out.close("div");

  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "comments[0]", "preferences_comments_label");
  // There are as many selects as the preference has entries, each posting its place in its name.
  // The label written above points at index 0, so that index gets no hidden label.
  for (std::size_t index = 0; index < p.comments.size(); ++index) {
    const std::string field = "comments[" + std::to_string(index) + "]";
    if (index > 0) later_select_label(out, locale, field, "preferences_comments_label", index);
    select(out, field, kCommentSources, p.comments[index], value_texts(locale, "none"));
  }
  out.close("div");

  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "captions[0]", "preferences_captions_label");
  for (std::size_t index = 0; index < p.captions.size(); ++index) {
    const std::string field = "captions[" + std::to_string(index) + "]";
    if (index > 0) later_select_label(out, locale, field, "preferences_captions_label", index);
    // Each select repeats the whole language table, which makes this row the bulkiest part of the
    // section. The width class keeps the selects side by side.
    select(out, field, Tables::CAPTION_LANGUAGE_NAMES, p.captions[index], value_texts(locale, "none"), "pure-u-1-6");
  }
  out.close("div");

  checkbox(out, locale, "related_videos", "preferences_related_videos_label", p.related_videos);
  checkbox(out, locale, "annotations", "preferences_annotations_label", p.annotations);
  checkbox(out, locale, "extend_desc", "preferences_extend_desc_label", p.extend_desc);
  checkbox(out, locale, "vr_mode", "preferences_vr_mode_label", p.vr_mode);
  checkbox(out, locale, "save_player_pos", "preferences_save_player_pos_label", p.save_player_pos);

  // The playlists belong to an account, so a visitor's form has no such field.
  if (page.signed_in) {
    out.open("div", {{"class", "pure-control-group"}});
    label(out, locale, "default_playlist", "preferences_default_playlist");
    out.open("select", {{"name", "default_playlist"}, {"id", "default_playlist"}});
    // First and never marked, so it is what the browser shows when no default is stored or when
    // the stored id is no longer among the playlists.
    out.element("option", {{"value", ""}}, translated(locale, "preferences_default_playlist_none"));
    for (const auto& [id, title] : page.playlists)
      option(out, id, page.default_playlist && *page.default_playlist == id, Markup::trusted(html_escape(title)));
    out.close("select").close("div");
  }
}

// `feeds` is the list preferences_view cut to fit the visitor or account. The home select and the
// menu selects both use it, so neither offers a feed the other lacks.
void visual_section(Writer& out, const PreferencesPage& page, std::span<const std::string_view> feeds) {
  const std::string_view locale = page.locale;
  const Preferences& p = page.preferences;
  out.element("legend", {}, translated(locale, "preferences_category_visual"));

  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "locale", "preferences_locale_label");
  out.open("select", {{"name", "locale"}, {"id", "locale"}});
  // The names are shown as the table has them, not translated into the page's locale. The marked
  // option follows the stored preference, while the labels around it follow page.locale.
  for (const LocaleName& name : LOCALE_NAMES)
    option(out, name.code, p.locale == name.code, Markup::trusted(html_escape(name.name)));
  out.close("select").close("div");

  // Regions are shown by their value alone, escaped but not translated, unlike the selects below.
  select_group(out, locale, "region", "preferences_region_label", Tables::PREFERENCE_REGIONS, p.region,
               [](std::string_view value) { return Markup::trusted(html_escape(value)); });
  select_group(out, locale, "player_style", "preferences_player_style_label", kPlayerStyles, p.player_style,
               value_texts(locale, "none"));
  // Only an empty value is shown as "auto"; the other modes are looked up under their own names.
  select_group(out, locale, "dark_mode", "preferences_dark_mode_label", kDarkModes, p.dark_mode,
               value_texts(locale, "auto"));
  checkbox(out, locale, "thin_mode", "preferences_thin_mode_label", p.thin_mode);
  select_group(out, locale, "default_home", "preferences_default_home_label", feeds, p.default_home,
               value_texts(locale, "Search"));

  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "feed_menu[0]", "preferences_feed_menu_label");
  // One select fewer than there are feeds: a visitor with three feeds gets feed_menu[0] and
  // feed_menu[1], an account with five gets four. The list is never empty here, so the subtraction
  // cannot wrap.
  feed_menu_selects(out, locale, "feed_menu", feeds.size() - 1, p.feed_menu, feeds, "Search");
  out.close("div");

  if (page.signed_in) checkbox(out, locale, "show_nick", "preferences_show_nick_label", p.show_nick);
}

void misc_section(Writer& out, const PreferencesPage& page) {
  const std::string_view locale = page.locale;
  const Preferences& p = page.preferences;
  out.element("legend", {}, translated(locale, "preferences_category_misc"));
  checkbox(out, locale, "automatic_instance_redirect", "preferences_automatic_instance_redirect_label",
           p.automatic_instance_redirect);
  // Written out by hand because checkbox() closes its row at once, and the description below has
  // to sit inside the same row as the box.
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "search_privacy", "preferences_search_privacy_label");
  if (p.search_privacy) {
    out.open("input",
             {{"name", "search_privacy"}, {"id", "search_privacy"}, {"type", "checkbox"}, Attr::bare("checked")});
  } else {
    out.open("input", {{"name", "search_privacy"}, {"id", "search_privacy"}, {"type", "checkbox"}});
  }
  out.element("span", {{"class", "preference-description"}},
              translated(locale, "preferences_search_privacy_description"));
  out.close("div");
}

void subscription_section(Writer& out, const PreferencesPage& page) {
  const std::string_view locale = page.locale;
  const Preferences& p = page.preferences;
  out.element("legend", {}, translated(locale, "preferences_category_subscription"));
  checkbox(out, locale, "watch_history", "preferences_watch_history_label", p.watch_history);
  checkbox(out, locale, "annotations_subscribed", "preferences_annotations_subscribed_label", p.annotations_subscribed);
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "max_results", "preferences_max_results_label");
  const std::string max_results = std::to_string(p.max_results);
  out.open("input", {{"type", "number"}, {"name", "max_results"}, {"id", "max_results"}, {"value", max_results}});
  out.close("div");
  select_group(out, locale, "sort", "preferences_sort_label", kSortOrders, p.sort, value_texts(locale, "none"));
  // The wording depends on the other preference as it was when the page was built: with
  // unseen_only on, "latest only" means the latest unwatched video.
  checkbox(out, locale, "latest_only",
           p.unseen_only ? I18n::Key("Only show latest unwatched video from channel: ")
                         : I18n::Key("Only show latest video from channel: "),
           p.latest_only);
  checkbox(out, locale, "unseen_only", "preferences_unseen_only_label", p.unseen_only);
  // With notifications turned off for the whole server, neither the checkbox nor the permission
  // link appears. An https_only that is not set counts as off, so the link then needs the server
  // itself to answer over TLS.
  if (page.config.enable_user_notifications) {
    checkbox(out, locale, "notifications_only", "preferences_notifications_only_label", p.notifications_only);
    // Browsers grant notifications only to a secure page.
    if (page.listens_with_tls || page.config.https_only.value_or(false)) {
      out.open("div", {{"class", "pure-control-group"}});
      out.element("a", {{"href", "#"}, {"data-onclick", "notification_requestPermission"}},
                  translated(locale, "Enable web notifications"));
      out.close("div");
    }
  }
}

// Shows the defaults from the running configuration, not the administrator's own preferences. Both
// are in the same form, so the home and menu fields here carry the prefix admin_; without it they
// would clash with default_home and feed_menu of the visual section.
void admin_section(Writer& out, std::string_view locale, const Config& config) {
  const Preferences& defaults = config.default_user_preferences;
  out.element("legend", {}, translated(locale, "preferences_category_admin"));
  select_group(out, locale, "admin_default_home", "preferences_default_home_label", kFeedOptions, defaults.default_home,
               value_texts(locale, "none"));
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "admin_feed_menu[0]", "preferences_feed_menu_label");
  // Works on the full kFeedOptions, whatever the visual section was given, and shows an empty
  // entry as "none" where that section says "Search".
  feed_menu_selects(out, locale, "admin_feed_menu", kFeedOptions.size() - 1, defaults.feed_menu, kFeedOptions, "none");
  out.close("div");
  checkbox(out, locale, "popular_enabled", "Popular enabled: ", config.popular_enabled);
  checkbox(out, locale, "captcha_enabled", "CAPTCHA enabled: ", config.captcha_enabled);
  checkbox(out, locale, "login_enabled", "Login enabled: ", config.login_enabled);
  checkbox(out, locale, "registration_enabled", "Registration enabled: ", config.registration_enabled);
  checkbox(out, locale, "statistics_enabled", "Report statistics: ", config.statistics_enabled);
  out.open("div", {{"class", "pure-control-group"}});
  label(out, locale, "modified_source_code_url", "adminprefs_modified_source_code_url_label");
  // An address that is not set shows as an empty field, so the form posts it as empty text.
  const std::string address = config.modified_source_code_url.value_or("");
  out.open(
      "input",
      {{"type", "url"}, {"name", "modified_source_code_url"}, {"id", "modified_source_code_url"}, {"value", address}});
  out.close("div");
}

void data_link(Writer& out, std::string_view href, const Markup& text) {
  out.open("div", {{"class", "pure-control-group"}});
  out.element("a", {{"href", href}}, text);
  out.close("div");
}

// Links only, with no fields, so nothing in this section is posted when the form is saved.
void data_section(Writer& out, const PreferencesPage& page) {
  const std::string_view locale = page.locale;
  std::string back;
  // Encoded because the target becomes one parameter of another address. Left as it is,
  // "/watch?v=a&t=5" would lose "t=5" to the outer query.
  Percent::append_form_encoded(back, page.back);
  // The string returned is a temporary that lasts until the data_link call is over, which is
  // enough because data_link writes it out before returning.
  auto with_back = [&back](std::string_view path) { return std::string(path) + "?referer=" + back; };
  out.element("legend", {}, translated(locale, "preferences_category_data"));
  data_link(out, with_back("/clear_watch_history"), translated(locale, "Clear watch history"));
  data_link(out, with_back("/change_password"), translated(locale, "Change password"));
  data_link(out, with_back("/data_control"), translated(locale, "Import/export data"));
  data_link(out, "/subscription_manager", translated(locale, "Manage subscriptions"));
  data_link(out, "/token_manager", translated(locale, "Manage tokens"));
  data_link(out, "/feed/playlists", translated(locale, "View all playlists"));
  data_link(out, "/feed/history", translated(locale, "Watch history"));
  data_link(out, with_back("/delete_account"), translated(locale, "Delete account"));
}

}  // namespace

Markup preferences_view(const PreferencesPage& page) {
  // Takes the first five feeds for an account and the first three for a visitor. kFeedOptions must
  // therefore hold at least five, with those open to visitors in front; reordering it changes what
  // visitors are offered.
  const std::span<const std::string_view> feeds(kFeedOptions.data(), page.signed_in ? 5 : 3);
  Writer out(256 * 1024);
  out.open("div", {{"class", "h-box"}});
  if (page.saved)
    out.element("p", {{"class", "notice"}, {"role", "status"}}, translated(page.locale, "preferences_saved_notice"));
  out.open("form", {{"class", "pure-form pure-form-aligned"}, {"method", "post"}, {"action", page.action}});
  // A visitor has no token, and the field is then left out instead of being posted empty.
  if (!page.token.empty()) out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", page.token}});
  out.open("fieldset");
  // All sections share one form, so a single button posts everything shown, the server-wide
  // settings included. The order of these calls is the order on the page.
  player_section(out, page);
  visual_section(out, page, feeds);
  misc_section(out, page);
  if (page.signed_in) subscription_section(out, page);
  // The pointer alone decides whether the settings appear, so the caller must leave it null for
  // anyone who is not an administrator.
  if (page.admin_config) admin_section(out, page.locale, *page.admin_config);
  if (page.signed_in) data_section(out, page);
  out.open("div", {{"class", "pure-controls"}});
  out.element("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}},
              translated(page.locale, "Save preferences"));
  out.close("div");
  out.close("fieldset").close("form").close("div");
  return out.take();
}

// One multipart form with a row for each kind of file, followed by the export links. The token is
// written without a check for emptiness, since the page is for accounts only.
Markup data_control_view(std::string_view locale, std::string_view action, std::string_view token) {
  // `name` is used as the field name, the id and the label's target. The name of the posted part
  // is what tells the kinds of file apart.
  struct FileInput {
    std::string_view name;
    I18n::Key label;
  };
  // Browsers send form parts in document order, so when several files are chosen at once this
  // order is also the one they arrive in.
  static constexpr FileInput kInputs[] = {
      {"import_pavona", "Import Pavona data"},
      {"import_youtube", "Import YouTube subscriptions"},
      {"import_youtube_pl", "Import YouTube playlist (.csv)"},
      {"import_youtube_wh", "Import YouTube watch history (.json)"},
      {"import_freetube", "Import FreeTube subscriptions (.db)"},
      {"import_newpipe_subscriptions", "Import NewPipe subscriptions (.json)"},
      {"import_newpipe", "Import NewPipe data (.zip)"},
  };
  Writer out;
  out.open("div", {{"class", "h-box"}});
  out.open("form", {{"class", "pure-form pure-form-aligned"},
                    {"enctype", "multipart/form-data"},
                    {"method", "post"},
                    {"action", action}});
  // First, so the import reads the token before any file.
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token}});
  out.open("fieldset");
  out.element("legend", {}, translated(locale, "Import"));
  for (const FileInput& input : kInputs) {
    out.open("div", {{"class", "pure-control-group"}});
    // The only kind whose label is also a link to help. The link sits inside the label, so the
    // label still names its file input.
    if (input.name == "import_youtube") {
      out.open("label", {{"for", input.name}});
      out.element("a",
                  {{"rel", "noopener noreferrer"},
                   {"target", "_blank"},
                   {"href", "https://support.google.com/youtube/answer/6224202"}},
                  translated(locale, input.label));
      out.close("label");
    } else {
      label(out, locale, input.name, input.label);
    }
    // A file input left empty is still posted, as a part with an empty file name, so the reader of
    // the form meets such parts for every kind not chosen.
    out.open("input", {{"type", "file"}, {"id", input.name}, {"name", input.name}});
    out.close("div");
  }
  out.open("div", {{"class", "pure-controls"}});
  out.element("button", {{"type", "submit"}, {"class", "pure-button pure-button-primary"}},
              translated(locale, "Import"));
  out.close("div");
  // The exports are plain links inside the form: following one sends a GET and does not submit the
  // files chosen above.
  out.element("legend", {}, translated(locale, "Export"));
  data_link(out, "/subscription_manager?action_takeout=1", translated(locale, "Export subscriptions as OPML"));
  data_link(out, "/subscription_manager?action_takeout=1&format=newpipe",
            translated(locale, "Export subscriptions as OPML (for NewPipe & FreeTube)"));
  data_link(out, "/subscription_manager?action_takeout=1&format=json", translated(locale, "Export data as JSON"));
  out.close("fieldset").close("form").close("div");
  return out.take();
}

}  // namespace Pavona::Frontend
