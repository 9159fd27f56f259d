/*
 * Writes the HTML of the watch page into a `Writer`, together with the JSON block that carries the
 * page's data. `write_watch_view` sets the order: data block, player, title box, the columns side
 * by side, and the script tags last. The section writers draw on one `WatchView` and the request's
 * query, and each closes the elements it opened, so the nesting holds from one to the next. Some
 * results are reused between pages, among them a thread's last data block and, when the view
 * brings a place for it, the list of recommendations.
 */
#include "server/pages/watch/watch_view.hpp"

#include "lib/json/builder.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/age_text.hpp"
#include "server/base/i18n/local_count.hpp"
#include "server/base/i18n/local_date.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/tables/regions.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/text/lengths.hpp"
#include "server/base/text/short_count.hpp"
#include "server/base/web/url.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_streams.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/layout/subscribe_widget.hpp"
#include "server/web/http/context.hpp"
#include "server/web/pipeline/url_helpers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>

namespace Pavona::Frontend::WatchPage {

namespace {

using Html::Attr;
using Html::Markup;
using Html::Writer;

// Style of the paragraphs whose ids are in the page without a value: "dislikes", "wilson",
// "rating" and "engagement".
constexpr std::string_view kHidden = "display: none; visibility: hidden;";
constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// `value` must lie in 0 to 99: 7 gives "07", while 100 would need a tens digit past '9'.
std::string two_digits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// "%B %-d, %Y", or with `time_of_day` "%B %-d, %R UTC".
std::string english_date(Time time, bool time_of_day) {
  // Flooring to days gives the calendar date in UTC, and `time - day` below is then the time since
  // midnight.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  // chrono counts months from 1 and the table from 0: March is month 3 and entry 2.
  std::string text(kMonths[static_cast<unsigned>(date.month()) - 1]);
  text += ' ' + std::to_string(static_cast<unsigned>(date.day())) + ", ";
  // 07:04 UTC on the fifth of March 2024 reads "March 5, 2024", or "March 5, 07:04 UTC" with the
  // time of day, which takes the place of the year.
  if (time_of_day) {
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::minutes>(time - day));
    text += two_digits(static_cast<unsigned>(clock.hours().count())) + ":" +
            two_digits(static_cast<unsigned>(clock.minutes().count())) + " UTC";
  } else {
    text += std::to_string(static_cast<int>(date.year()));
  }
  return text;
}

std::string shown_date(std::string_view locale, Time time, bool time_of_day) {
  // The English text stands in where `local_date` gives nothing for the locale. As an argument of
  // `value_or` it is built in either case.
  return I18n::local_date(locale, time, time_of_day).value_or(english_date(time, time_of_day));
}

// `text` has fewer than `limit` characters (a UTF-8 sequence counts once); reads no further
// than the limit.
bool fewer_characters_than(std::string_view text, std::size_t limit) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence and are not counted. With a limit of 200,
  // a text of 199 characters passes, and the 200th character ends the loop with false.
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count >= limit) return false;
  return true;
}

Markup tr(std::string_view locale, I18n::Key key) { return Frontend::translated(locale, key); }

// The query as the handler left it, form-encoded.
std::string query_text(Http::Context& context) { return context.request().query().to_string(); }

// `extra` must start with "&", as it is joined directly to the query: "v=abc" and "&listen=1" give
// "/watch?v=abc&listen=1". Nothing is replaced, so a name still present in the query would appear
// twice; the links for "listen" and "iv_load_policy" rely on the handler having removed both.
std::string watch_with(Http::Context& context, std::string_view extra) {
  return "/watch?" + query_text(context) + std::string(extra);
}

std::string position_text(const PlaylistPosition& position) {
  if (const auto* index = std::get_if<std::int32_t>(&position)) return std::to_string(*index);
  return std::get<std::string>(position);
}

// The platform's address for `path` and `query`, with the playlist appended when there is one.
std::string platform_address(const WatchView& view, const std::string& path, std::string_view query) {
  std::string address = std::string(Addresses::kPlatformWebOrigin) + path;
  if (!query.empty()) address.append("?").append(query);
  if (!view.plid) return address;
  Web::QueryParams playlist;
  playlist.add("list", *view.plid);
  // `position` is dereferenced without a test, so a view with a `plid` must carry a position as
  // well.
  playlist.add("index", position_text(*view.position));
  return HttpServer::Utils::add_params_to_url(address, playlist).text();
}

// `text` isolated from the words around it, when there is any.
void write_isolated(Writer& out, std::string_view text) {
  if (!text.empty()) out.element("bdi", {}, text);
}

// False for a video without a premiere, so a caller may dereference the optional once this has
// returned true.
bool is_future(const std::optional<Time>& time) { return time && *time > std::chrono::system_clock::now(); }

void write_title_box(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view) {
  const Video& video = *view.video;
  out.open("div", {{"class", "h-box"}}).open("h1", {{"dir", "auto"}});
  out.text(Videos::title(video));
  // The link, its title and its icon all name the mode the page is not in: a page in audio mode
  // offers "&listen=0" and the video icon.
  const std::string mode_link = watch_with(context, view.options.listen ? "&listen=0" : "&listen=1");
  out.open("a", {{"title", tr(locale, view.options.listen ? I18n::Key("Video mode") : I18n::Key("Audio mode"))},
                 {"id", "link-pv-listen"},
                 {"data-base-url", mode_link},
                 {"href", mode_link}});
  out.open("i", {{"class", view.options.listen ? "icon ion-ios-videocam" : "icon ion-md-headset"}}).close("i");
  out.close("a").close("h1");
  if (!Videos::is_listed(video)) {
    out.open("h3").raw("<i class=\"icon ion-ios-unlock\"></i> ").markup(tr(locale, "Unlisted")).close("h3");
  }
  const std::optional<Time> premiere = Videos::premiere_timestamp(video);
  // At most one of these lines is written. A reason attached to the video comes before a coming
  // premiere, and both come before the livestream case.
  if (const std::optional<std::string> reason = Videos::reason(video)) {
    out.element("h3", {{"dir", "auto"}}, *reason);
  } else if (is_future(premiere)) {
    const Time now = std::chrono::system_clock::now();
    // `recode_date` words the age of a past time, so the premiere is mirrored around now: at 12:00
    // a premiere at 15:00 is passed as 09:00, which is equally far away and gives the same "3
    // hours". `now` is read once, so both halves of the sum use the same moment.
    out.element(
        "h3", {},
        Markup::trusted(I18n::translate(locale, "Premieres in `x`", recode_date(now - (*premiere - now), locale))));
  } else if (Videos::video_type(video) == Videos::VideoType::Livestream) {
    out.element("h3", {}, std::string_view{});
  }
  out.close("div");
}

void write_add_to_playlist(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view,
                           const Users::Preferences& preferences) {
  // Without a playlist there is nothing to choose, so neither the form nor its script is written.
  if (view.own_playlists.empty()) return;
  const std::string* token = Users::found(Users::state_of(context).csrf_token);
  // The same encoded text goes into the hidden field and into the JSON block, so the two have to
  // be changed together.
  const std::string csrf = token ? Percent::form_encode(*token) : std::string{};
  out.open("form", {{"data-onsubmit", "return_false"},
                    {"class", "pure-form pure-form-stacked"},
                    {"action", "/playlist_ajax?action=add_video"},
                    {"method", "post"},
                    {"target", "_blank"}});
  out.open("div", {{"class", "pure-control-group"}});
  out.element("label", {{"for", "playlist_id"}}, tr(locale, "Add to playlist: "));
  out.open("select", {{"style", "width:100%"}, {"name", "playlist_id"}, {"id", "playlist_id"}});
  for (const auto& [id, title] : view.own_playlists) {
    // Marks the user's default playlist. If no id equals it, no option is marked and the browser
    // selects the first one.
    if (preferences.default_playlist == id) {
      out.open("option", {{"data-plid", id}, {"value", id}, Attr::bare("selected")});
    } else {
      out.open("option", {{"data-plid", id}, {"value", id}});
    }
    out.text(title).close("option");
  }
  out.close("select").close("div");
  out.open("input", {{"type", "hidden"}, {"name", "csrf_token"}, {"value", csrf}});
  out.open("input", {{"type", "hidden"}, {"name", "video_id"}, {"value", view.id}});
  out.open("button", {{"data-onclick", "add_playlist_video"},
                      {"data-id", view.id},
                      {"type", "submit"},
                      {"class", "pure-button pure-button-primary"}});
  out.element("b", {}, tr(locale, "Add to playlist")).close("button").close("form");
  std::string data;
  {
    Json::Builder json(data, {.indent = 2});
    // `object` keeps the JSON object open until it goes out of scope, which is why the inner block
    // has to end before `data` is written out.
    auto object = json.object();
    json.field("csrf_token", csrf);
    json.field("added", I18n::translate(locale, "playlist_video_added"));
    json.field("not_added", I18n::translate(locale, "playlist_video_not_added"));
  }
  out.json_script("playlist_data", data);
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The number in the address is the current time in milliseconds, so a copy cached under an
  // earlier page's address is not used again.
  out.open("script", {{"src", "/js/playlist_widget.js?v=" + std::to_string(now.count())}}).close("script");
}

void write_left_column(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view,
                       const Users::Preferences& preferences) {
  const Video& video = *view.video;
  out.open("div", {{"class", "pure-u-1 pure-u-lg-1-5"}}).open("div", {{"class", "h-box"}});

  // Both addresses carry the id form-encoded, one in the query and one in the path.
  // `platform_address` adds the playlist to either, after "?" or "&" as the address needs.
  const std::string platform_watch = platform_address(view, "/watch", "v=" + Percent::form_encode(view.id));
  const std::string platform_embed = platform_address(view, "/embed/" + Percent::form_encode(view.id), "");
  out.open("span", {{"id", "watch-on-youtube"}});
  out.open("a", {{"id", "link-yt-watch"},
                 {"rel", "noreferrer noopener"},
                 {"data-base-url", platform_watch},
                 {"href", platform_watch}});
  out.markup(tr(locale, "videoinfo_watch_on_youTube")).close("a").raw(" (");
  out.open("a", {{"id", "link-yt-embed"},
                 {"referrerpolicy", "origin-when-cross-origin"},
                 {"rel", "noopener"},
                 {"data-base-url", platform_embed},
                 {"href", platform_embed}});
  out.markup(tr(locale, "videoinfo_youTube_embed_link")).close("a").raw(")").close("span");

  if (const std::optional<std::string> other = redirect_url(context)) {
    out.open("p", {{"id", "watch-on-another-pavona-instance"}});
    out.open("a", {{"id", "link-pv-other"}, {"data-base-url", *other}, {"href", *other}});
    out.markup(tr(locale, "Switch Pavona Instance")).close("a").close("p");
  }

  // Works on a copy, because the links written after this one still need "v" in the request's
  // query. The embed page gets the id in its path instead.
  Web::QueryParams without_v = context.request().query();
  without_v.remove_all("v");
  const std::string embed = "/embed/" + Percent::form_encode(view.id) + "?" + without_v.to_string();
  out.open("p", {{"id", "embed-link"}});
  out.open("a", {{"id", "link-pv-embed"}, {"data-base-url", embed}, {"href", embed}});
  out.markup(tr(locale, "videoinfo_pavona_embed_link")).close("a").close("p");

  out.open("p", {{"id", "annotations"}});
  if (view.options.annotations) {
    out.open("a", {{"href", watch_with(context, "&iv_load_policy=3")}}).markup(tr(locale, "Hide annotations"));
  } else {
    out.open("a", {{"href", watch_with(context, "&iv_load_policy=1")}}).markup(tr(locale, "Show annotations"));
  }
  out.close("a").close("p");

  // The playlists offered belong to the signed-in user, so a signed-out visitor gets no form.
  if (Users::user_of(context)) write_add_to_playlist(out, context, locale, view, preferences);
  // The callback is optional; a view that leaves it empty gets a page without this widget.
  if (view.write_download_widget) view.write_download_widget(out);

  out.open("p", {{"id", "views"}}).raw("<i class=\"icon ion-ios-eye\"></i> ");
  out.text(I18n::local_grouped_count(locale, Videos::views(video))).close("p");
  out.open("p", {{"id", "likes"}}).raw("<i class=\"icon ion-ios-thumbs-up\"></i> ");
  out.text(I18n::local_grouped_count(locale, Videos::likes(video))).close("p");
  out.open("p", {{"id", "dislikes"}, {"style", kHidden}}).close("p");

  out.open("p", {{"id", "genre"}}).markup(tr(locale, "Genre: "));
  // With an address the genre becomes a link that carries its own text direction; without one the
  // name is isolated in the same way by `write_isolated`.
  if (const std::optional<std::string> genre_url = Videos::genre_url(video)) {
    out.element("a", {{"href", *genre_url}, {"dir", "auto"}}, Videos::genre(video));
  } else {
    write_isolated(out, Videos::genre(video));
  }
  out.close("p");

  out.open("p", {{"id", "license"}}).markup(tr(locale, "License: "));
  const std::string license = Videos::license(video);
  // An empty license is shown as the platform's standard one, not as an empty line.
  if (license.empty()) {
    out.markup(tr(locale, "Standard YouTube license"));
  } else {
    write_isolated(out, license);
  }
  out.close("p");

  out.open("p", {{"id", "family_friendly"}}).markup(tr(locale, "Family friendly? "));
  out.markup(tr(locale, Videos::is_family_friendly(video) ? I18n::Key("Yes") : I18n::Key("No"))).close("p");

  for (const Html::Literal id : {Html::Literal("wilson"), Html::Literal("rating"), Html::Literal("engagement")})
    out.open("p", {{"id", Markup(id)}, {"style", kHidden}}).close("p");

  // The line arrives as finished HTML, with the video's region codes already escaped, so it goes
  // out as markup. No value means that no paragraph is written.
  if (const std::optional<std::string> regions = region_line(locale, Videos::allowed_regions(video)))
    out.open("p", {{"id", "allowed_regions"}}).markup(Markup::trusted(*regions)).close("p");

  out.close("div").close("div");
}

// The platform's short subscriber count ("1.2M", asked in English) in the page's locale; "-"
// when it gave none.
std::string shown_sub_count(std::string_view locale, const std::string& text) {
  // The platform was asked in English, so its text already suits "en-US". A text without a digit,
  // such as "-", holds no number to convert and is passed through.
  if (locale == "en-US" || text.find_first_of("0123456789") == std::string::npos) return text;
  return I18n::local_short_count(locale, short_text_to_number(text));
}

void write_channel_row(Writer& out, Http::Context& context, std::string_view locale, const Video& video) {
  const std::string ucid = Videos::ucid(video);
  const std::string author = Videos::author(video);
  out.open("div", {{"class", "pure-g h-box flexible title"}});
  out.open("div", {{"class", "pure-u-1-2 flex-left flexible"}});
  out.open("a", {{"href", "/channel/" + Percent::form_encode(ucid)}}).open("div", {{"class", "channel-profile"}});
  const std::string thumbnail = Videos::author_thumbnail(video);
  if (!thumbnail.empty()) {
    // Only the path and query of the picture's address are kept and put behind "/ggpht", so the
    // browser asks this server for the picture and not the host named in the address.
    out.open("img", {{"src", "/ggpht" + Web::Url::split(thumbnail).request_target()}, {"alt", ""}});
  }
  out.open("span", {{"id", "channel-name"}, {"class", "channel-name"}, {"dir", "auto"}}).text(author);
  if (Videos::author_verified(video)) out.raw("&nbsp;<i class=\"icon ion ion-md-checkmark-circle\"></i>");
  out.close("span").close("div").close("a").close("div");
  out.open("div", {{"class", "pure-u-1-2 flex-right flexible button-container"}}).open("div", {{"class", "pure-u"}});
  // The subscriber count goes through `shown_sub_count` first, so the widget gets it worded for
  // the page's locale.
  write_subscribe_widget(out, context, locale, ucid, author, shown_sub_count(locale, Videos::sub_count_text(video)));
  out.close("div").close("div").close("div");
}

void write_noscript_link(Writer& out, Http::Context& context, const Markup& text) {
  // A browser with scripting on ignores this element. The link asks for the same page again with
  // "nojs=1" added to its query.
  out.open("noscript").open("a", {{"href", watch_with(context, "&nojs=1")}}).markup(text).close("a").close("noscript");
}

void write_comments(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view) {
  // The texts of comments.js for a load that failed.
  out.open("div", {{"id", "comments"},
                   {"class", "comments"},
                   {"data-failure-text", I18n::translate(locale, "comments_error_loading")},
                   {"data-retry-text", I18n::translate(locale, "comments_error_retry")}});
  const std::vector<std::string>& sources = view.options.comments;
  // An empty list of sources counts as none too, because `all_of` is true for an empty range.
  const bool none = std::all_of(sources.begin(), sources.end(), [](const std::string& s) { return s.empty(); });
  const bool on_video = Videos::comments(*view.video);
  // The order of the cases matters. Having no source wins over all else; next come videos with
  // comments, printed at once for a "nojs" page and otherwise offered through a link; last come
  // videos whose comments are turned off. Only that final case writes the button for the other
  // source.
  if (none) {
    out.open("div", {{"id", "comments-disabled-message"}, {"class", "h-box v-box"}}).open("p").open("b");
    out.text(I18n::translate(locale, "comments_pavona_disabled_text")).close("b").close("p").close("div");
  } else if (on_video && view.nojs) {
    // `comment_html` is written as it stands, so whoever fills the view must have escaped it.
    out.markup(Markup::trusted(view.comment_html));
  } else if (on_video) {
    write_noscript_link(out, context,
                        tr(locale,
                           "Hi! Looks like you have JavaScript turned off. Click here to view comments, keep "
                           "in mind they may take a bit longer to load."));
  } else if (view.nojs) {
    // The video has no comments of its own here, so the text is kept for browsers without
    // scripting.
    out.open("noscript").markup(Markup::trusted(view.comment_html)).close("noscript");
  } else {
    out.open("div", {{"id", "comments-turned-off-on-video-message"}, {"class", "h-box v-box"}});
    out.open("p").open("b").text(I18n::translate(locale, "comments_youtube_disabled_text")).close("b").close("p");
    out.open("p").open("b").open(
        "button", {{"data-comments", "reddit"}, {"id", "try-reddit-comments-link"}, {"class", "simulated_a"}});
    out.text(I18n::translate(locale, "comments_youtube_disabled_try_reddit")).close("button").close("b").close("p");
    out.close("div");
    // The helper takes markup, so the plain translation is escaped before it is wrapped.
    write_noscript_link(
        out, context,
        Markup::trusted(html_escape(I18n::translate(locale, "comments_youtube_disabled_try_reddit_no_js"))));
  }
  out.close("div");
}

void write_main_column(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view,
                       bool right_column) {
  const Video& video = *view.video;
  // The widths have to add up with the left column's fifth: three fifths leave one for the right
  // column, and without that column this one takes four fifths.
  if (right_column)
    out.open("div", {{"class", "pure-u-1 pure-u-lg-3-5"}});
  else
    out.open("div", {{"class", "pure-u-1 pure-u-md-4-5"}});
  write_channel_row(out, context, locale, video);

  out.open("div", {{"class", "h-box"}});
  out.open("p", {{"id", "published-date"}}).open("b");
  const std::optional<Time> premiere = Videos::premiere_timestamp(video);
  // A coming premiere is dated with its time of day. A past one, or none, falls through to the
  // publication date, which is shown with its year.
  if (is_future(premiere)) {
    out.markup(Markup::trusted(I18n::translate(locale, "Premieres `x`", shown_date(locale, *premiere, true))));
  } else {
    out.markup(
        Markup::trusted(I18n::translate(locale, "Shared `x`", shown_date(locale, Videos::published(video), false))));
  }
  out.close("b").close("p");

  out.open("div", {{"id", "description-box"}}).raw("<!-- Description -->");
  const std::string description = Videos::description(video);
  // The limit decides whether the text can be folded: 199 characters are written in full, 200 get
  // the checkbox and label unless the option `extend_desc` asks for the whole text.
  const bool short_text = fewer_characters_than(description, 200);
  const Markup description_html = Markup::trusted(Videos::description_html(video));
  if (short_text || view.options.extend_desc) {
    out.element("div", {{"id", "descriptionWrapper"}, {"dir", "auto"}}, description_html);
  } else {
    // The label's word comes from a style sheet, which no screen reader is sure to read.
    out.open("input", {{"id", "descexpansionbutton"},
                       {"type", "checkbox"},
                       {"aria-label", tr(locale, "Show more")},
                       {"aria-controls", "descriptionWrapper"}});
    out.element("div", {{"id", "descriptionWrapper"}, {"dir", "auto"}}, description_html);
    out.open("label", {{"for", "descexpansionbutton"}}).open("a").close("a").close("label");
  }
  out.close("div");
  out.open("hr");

  const std::vector<Videos::VideoMusic> music = Videos::music(video);
  // Without credits the heading, the box and the closing rule are left out together, so that no
  // second line follows the one above.
  if (!music.empty()) {
    out.open("input", {{"id", "music-desc-expansion"}, {"type", "checkbox"}});
    out.open("label", {{"for", "music-desc-expansion"}});
    out.element("h3", {{"id", "music-description-title"}}, tr(locale, "Music in this video"));
    out.raw("<span class=\"icon ion-ios-arrow-up\"></span><span class=\"icon ion-ios-arrow-down\"></span>");
    out.close("label");
    out.open("div", {{"id", "music-description-box"}});
    for (const Videos::VideoMusic& credit : music) {
      out.open("div", {{"class", "music-item"}});
      out.open("p", {{"class", "music-song"}}).markup(tr(locale, "Song: "));
      write_isolated(out, credit.song);
      out.close("p");
      out.open("p", {{"class", "music-artist"}}).markup(tr(locale, "Artist: "));
      write_isolated(out, credit.artist);
      out.close("p");
      out.open("p", {{"class", "music-album"}}).markup(tr(locale, "Album: "));
      write_isolated(out, credit.album);
      out.close("p");
      out.close("div");
    }
    out.close("div");
    out.open("hr");
  }
  write_comments(out, context, locale, view);
  out.close("div").close("div");
}

// A missing key reads as empty text, so the callers test for emptiness. The view points into
// `related` and must not outlive it.
std::string_view entry(const Videos::RelatedVideo& related, std::string_view key) {
  return related.find(key).value_or(std::string_view{});
}

void write_recommendation(Writer& out, std::string_view locale, const Videos::RelatedVideo& related,
                          const WatchView& view, bool thin_mode) {
  // Encoded once for both uses, the link and the picture's path.
  const std::string id = Percent::form_encode(entry(related, "id"));
  const std::string link = "/watch?v=" + id + "&listen=" + (view.options.listen ? "true" : "false");
  out.open("div", {{"class", "pure-u-1"}});
  out.open("div", {{"class", "thumbnail"}});
  if (thin_mode) {
    out.open("div", {{"class", "thumbnail-placeholder"}}).close("div");
  } else {
    // The title below links to the same page, so this link is taken out of the tab order and
    // hidden from screen readers, which would otherwise meet it twice. The empty "alt" goes with
    // that.
    out.open("a", {{"tabindex", "-1"}, {"aria-hidden", "true"}, {"href", link}});
    out.open("img",
             {{"loading", "lazy"}, {"class", "thumbnail"}, {"src", "/vi/" + id + "/mqdefault.jpg"}, {"alt", ""}});
    out.close("a");
  }
  out.open("div", {{"class", "bottom-right-overlay"}});
  const std::string_view length = entry(related, "length_seconds");
  std::int32_t seconds = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), seconds);
  // The badge needs a whole, non-zero number: "212" is shown as a length, while a missing value,
  // "12x" and "0" leave the overlay empty.
  if (error == std::errc{} && end == length.data() + length.size() && !length.empty() && seconds != 0)
    out.element("p", {{"class", "length"}}, recode_length_seconds(seconds));
  out.close("div").close("div");

  out.open("div", {{"class", "video-card-row"}}).open("a", {{"href", link}});
  out.element("p", {{"dir", "auto"}}, entry(related, "title")).close("a").close("div");

  out.open("h5", {{"class", "pure-g"}}).open("div", {{"class", "pure-u-14-24"}}).open("b", {{"style", "width:100%"}});
  const std::string_view ucid = entry(related, "ucid");
  const bool verified = entry(related, "author_verified") == "true";
  // The same test on `ucid` picks the closing tag further down. The two have to agree, or the
  // nesting of the page breaks.
  if (!ucid.empty()) {
    out.open("a", {{"href", "/channel/" + Percent::form_encode(ucid)}, {"dir", "auto"}});
  } else {
    out.open("bdi");
  }
  out.text(entry(related, "author"));
  if (verified) out.raw("&nbsp;<i class=\"icon ion ion-md-checkmark-circle\"></i>");
  if (ucid.empty()) {
    out.close("bdi");
  } else {
    out.close("a");
  }
  out.close("b").close("div");
  out.open("div", {{"class", "pure-u-10-24"}, {"style", "text-align:right"}}).open("b", {{"class", "width:100%"}});
  const std::string_view views = entry(related, "short_view_count");
  // A missing count is read as "0". The short text is turned into a number first, because the
  // plural form and the locale's own short notation both depend on it.
  out.markup(Markup::trusted(I18n::translate_count(locale, "generic_views_count",
                                                   short_text_to_number(views.empty() ? "0" : views),
                                                   I18n::NumberFormatting::LocalShort)));
  out.close("b").close("div").close("h5").close("div");
}

void write_right_column(Writer& out, std::string_view locale, const WatchView& view, bool thin_mode) {
  out.open("div", {{"class", "pure-u-1 pure-u-lg-1-5"}});
  if (view.plid) out.open("div", {{"id", "playlist"}, {"class", "h-box"}}).close("div");
  if (view.options.related_videos) {
    const auto related = Videos::related_videos(*view.video);
    out.open("div", {{"class", "h-box"}});
    if (!related.empty()) {
      // With a playlist the checkbox stays in the page but is hidden. "play_next" in the data
      // block is false in that case as well.
      if (view.plid) {
        out.open("div", {{"style", "display:none"}});
      } else {
        out.open("div");
      }
      out.open("div", {{"class", "pure-control-group"}});
      out.element("label", {{"for", "continue"}}, tr(locale, "preferences_continue_label"));
      if (view.options.continue_) {
        out.open("input", {{"name", "continue"}, {"id", "continue"}, {"type", "checkbox"}, Attr::bare("checked")});
      } else {
        out.open("input", {{"name", "continue"}, {"id", "continue"}, {"type", "checkbox"}});
      }
      out.close("div").open("hr").close("div");
    }
    const auto write_entries = [&](Writer& to) {
      // An entry without an id is skipped, as neither its link nor its picture could be addressed.
      for (const auto& entry_of_list : related)
        if (entry_of_list.contains("id")) write_recommendation(to, locale, entry_of_list, view, thin_mode);
    };
    if (view.kept) {
      // The same for every page of the video in the locale, but for the two modes.
      std::optional<Markup>& kept = view.kept->recommendations[(view.options.listen ? 1 : 0) + (thin_mode ? 2 : 0)];
      // There are four slots, 0 to 3: listening adds 1 and thin mode adds 2, so a thin page in
      // audio mode uses slot 3. A kept list is shown to later visitors too, so
      // `write_recommendation` must depend on nothing but the video, the locale and these two
      // modes. Another input would need slots of its own.
      if (!kept) {
        Writer entries(std::size_t{16} << 10);
        write_entries(entries);
        kept = entries.take();
      }
      // Written from the slot on the first page as well, so a first and a later page carry the
      // same bytes.
      out.markup(*kept);
    } else {
      write_entries(out);
    }
    out.close("div");
  }
  out.close("div");
}

}  // namespace

// Names whichever list is likely to be shorter, the regions allowed or those missing, and returns
// HTML. When every region is allowed there is nothing to tell; that is judged by the count alone,
// so `allowed` is expected to hold no duplicates.
std::optional<std::string> region_line(std::string_view locale, const std::vector<std::string>& allowed) {
  const std::size_t all = Tables::ALL_REGION_CODES.size();
  // No regions known (a stored video without them) says nothing either way.
  if (allowed.empty() || allowed.size() == all) return std::nullopt;
  std::string line;
  // The division rounds down. With 9 codes in the table the bound is 4: three allowed regions are
  // listed themselves, while four allowed regions lead to a list of the five missing ones.
  if (allowed.size() < all / 2) {
    line = I18n::translate(locale, "Whitelisted regions: ");
    // These codes come with the video, so they are escaped; the ones appended further down come
    // from the server's own table.
    for (std::size_t i = 0; i < allowed.size(); ++i) line += (i ? ", " : "") + html_escape(allowed[i]);
    return line;
  }
  line = I18n::translate(locale, "Blacklisted regions: ");
  bool first = true;
  // Walks the table and not the video's list, so the missing codes appear in the table's order.
  for (std::string_view code : Tables::ALL_REGION_CODES) {
    if (std::find(allowed.begin(), allowed.end(), code) != allowed.end()) continue;
    line.append(first ? "" : ", ").append(code);
    first = false;
  }
  return line;
}

namespace {

// What the "video_data" block takes from the video.
struct VideoFacts {
  std::int32_t length_seconds = 0;
  bool has_related = false;
  std::optional<std::string> next_video;
  std::optional<Time> premiere;
  bool vr = false;
  bool comments = false;
  std::optional<std::string> projection_type;
  bool live = false;
  bool local_disabled = false;
  // Compares every member, which `kept_video_data` relies on: a fact added to this struct takes
  // part in the decision to reuse a block without further work.
  bool operator==(const VideoFacts&) const = default;
};

VideoFacts facts_of(const Video& video) {
  VideoFacts facts;
  const auto related = Videos::related_videos(video);
  for (const auto& entry_of_list : related) {
    // Takes the first entry with an id. Since `write_right_column` skips entries without one, this
    // is also the first recommendation on the page.
    if (const std::optional<std::string_view> id = entry_of_list.find("id")) {
      facts.next_video = std::string(*id);
      break;
    }
  }
  // Counts entries without an id too, so it can be true while `next_video` is empty.
  facts.has_related = !related.empty();
  // Read in the order the block is written in, so that a document failing twice fails alike.
  facts.premiere = Videos::premiere_timestamp(video);
  facts.length_seconds = Videos::length_seconds(video);
  facts.vr = Videos::is_vr(video);
  facts.comments = Videos::comments(video);
  facts.projection_type = Videos::projection_type(video);
  // A server setting and not a property of the video. It is kept among the facts so that a change
  // of it makes the kept block unusable.
  facts.local_disabled = CONFIG().disabled("local");
  facts.live = Videos::video_type(video) == Videos::VideoType::Livestream;
  return facts;
}

// Declared ahead of its definition because `kept_video_data` calls it.
std::string video_data_text(const Users::Preferences& preferences, std::string_view locale, const WatchView& view,
                            const VideoFacts& facts);

// What the last block was written from, and the block: taken again while a page has the same
// inputs, as the pages of one video with the same options and preferences come in bursts, and
// writing the options and the preferences cost more than comparing them.
struct LastVideoData {
  // Whatever `video_data_text` reads needs a member here and a comparison in `kept_video_data`;
  // otherwise a page could be given a block written for other inputs, such as another visitor's
  // preferences.
  std::string locale;
  std::string id;
  std::optional<PlaylistPosition> position;
  std::optional<std::string> plid;
  Videos::VideoPreferences options;
  Users::Preferences preferences;
  VideoFacts facts;
  Markup block;  // the whole script element
};

const Markup& kept_video_data(Http::Context& context, std::string_view locale, const WatchView& view) {
  // One entry for each thread, so no lock is needed. A thread that alternates between two videos
  // rebuilds the block each time.
  thread_local std::optional<LastVideoData> last;
  const Users::Preferences& preferences = Users::preferences_of(context);
  // Gathered on each call, even when the block is reused: comparing the facts is how a change in a
  // video with the same id is noticed.
  VideoFacts facts = facts_of(*view.video);
  // `last` is tested first, as the comparisons after it dereference it. The short strings come
  // before the options and preferences, so a different video is usually found out cheaply.
  if (!last || last->locale != locale || last->id != view.id || last->position != view.position ||
      last->plid != view.plid || last->facts != facts || last->options != view.options ||
      last->preferences != preferences) {
    Writer block;
    // Built before `last` is touched: if writing the block throws, the earlier entry is still
    // whole and matches its inputs.
    block.json_script("video_data", video_data_text(preferences, locale, view, facts));
    // Emptied first, so that a failure while the new entry is put together leaves nothing, and the
    // next call builds the block again.
    last.reset();
    last = LastVideoData{std::string(locale), view.id,     view.position,    view.plid,
                         view.options,        preferences, std::move(facts), block.take()};
  }
  // The reference is good until the next call on the same thread, which may replace the entry.
  // Write it out at once or copy it.
  return last->block;
}

std::string video_data_text(const Users::Preferences& preferences, std::string_view locale, const WatchView& view,
                            const VideoFacts& facts) {
  // The texts are escaped as HTML and then written as JSON strings, so what a script reads from
  // the block is HTML and not plain text.
  const auto translated_text = [&](I18n::Key key) { return html_escape(I18n::translate(locale, key)); };
  std::string data;
  // Room for the whole block, which grown as it is written was copied over and over.
  data.reserve(std::size_t{4} << 10);
  Json::Builder json(data, {.indent = 2});
  {
    auto object = json.object();
    json.field("id", view.id);
    // "index" takes one of three forms: null without a position, a number, or the text that the
    // position holds.
    json.key("index");
    if (!view.position) {
      json.null();
    } else if (const auto* index = std::get_if<std::int32_t>(&*view.position)) {
      json.value(*index);
    } else {
      json.value(std::get<std::string>(*view.position));
    }
    json.field("plid", view.plid);
    json.field("length_seconds", static_cast<double>(facts.length_seconds));
    // All three conditions are needed: with related videos and "continue" switched on it is true,
    // but a playlist makes it false.
    json.field("play_next", facts.has_related && !view.plid && view.options.continue_);
    json.field("next_video", facts.next_video);
    json.field("youtube_comments_text", translated_text("View YouTube comments"));
    json.field("comments_youtube_disabled_text", translated_text("comments_youtube_disabled_text"));
    json.field("comments_youtube_disabled_try_reddit", translated_text("comments_youtube_disabled_try_reddit"));
    json.field("reddit_comments_text", translated_text("View Reddit comments"));
    json.field("reddit_permalink_text", translated_text("View more comments on Reddit"));
    // "{commentCount}" is put where `x` stands in the translation, so the text keeps a place for a
    // number that is not known here.
    json.field("comments_text", html_escape(I18n::translate(locale, "View `x` comments", "{commentCount}")));
    json.field("hide_replies_text", translated_text("Hide replies"));
    json.field("show_replies_text", translated_text("Show replies"));
    json.key("params");
    // The key has been written just before, so this must write exactly one JSON value; the same
    // holds for the preferences below.
    Videos::write_json(json, view.options);
    json.key("preferences");
    preferences.to_json(json);
    json.key("premiere_timestamp");
    if (facts.premiere) {
      // Whole seconds since the Unix epoch; the cast drops fractions of a second.
      json.value(std::chrono::duration_cast<std::chrono::seconds>(facts.premiere->time_since_epoch()).count());
    } else {
      json.null();
    }
    json.field("vr", facts.vr);
    json.field("comments_enabled", facts.comments);
    json.field("projection_type", facts.projection_type);
    json.field("local_disabled", facts.local_disabled);
    json.field("support_reddit", true);
    json.field("live_now", facts.live);
  }
  return data;
}

}  // namespace

std::string video_data_json(Http::Context& context, std::string_view locale, const WatchView& view) {
  // Builds the text afresh and leaves the thread's kept block alone. It returns the bare JSON,
  // without the script element.
  return video_data_text(Users::preferences_of(context), locale, view, facts_of(*view.video));
}

void write_watch_view(Writer& out, Http::Context& context, std::string_view locale, const WatchView& view) {
  const auto& preferences = Users::preferences_of(context);
  // The block comes before the player and the scripts, so it is already in the document when they
  // run. The kept reference is used up here, before another call could replace it.
  out.markup(kept_video_data(context, locale, view));
  if (view.write_player) view.write_player(out);
  write_title_box(out, context, locale, view);
  // A playlist or the option for related videos is enough for the third column. The main column is
  // told as well, because its width depends on the answer.
  const bool right_column = view.plid.has_value() || view.options.related_videos;
  out.open("div", {{"class", "pure-g"}});
  write_left_column(out, context, locale, view, preferences);
  write_main_column(out, context, locale, view, right_column);
  if (right_column) write_right_column(out, locale, view, preferences.thin_mode);
  out.close("div");
  // The same for every page: written once.
  static const Markup scripts = [] {
    // Runs for the first page only; C++ makes other threads wait until the static is ready.
    // `ASSET_VERSION` is therefore read once, and it changes the addresses when the assets change,
    // so that browsers fetch them anew.
    Writer part;
    part.open("script", {{"src", "/js/comments.js?v=" + Frontend::ASSET_VERSION}}).close("script");
    part.open("script", {{"src", "/js/watch.js?v=" + Frontend::ASSET_VERSION}}).close("script");
    return part.take();
  }();
  // Last in the output: the tags have neither "async" nor "defer", so the browser runs the scripts
  // where they stand, when the elements above already exist.
  out.markup(scripts);
}

}  // namespace Pavona::Frontend::WatchPage
