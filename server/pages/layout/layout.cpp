/*
 * Writes the frame around a page's content, along with the search box, feed menu and home page
 * that use it. open_layout puts the head, top bar and banner into one Writer and notes two offsets
 * in a PageFrame; the content is appended, and close_layout adds a hidden heading if one is
 * needed, then the footer, scripts and end tags. render_layout runs these steps in a row. A view's
 * own head markup travels through the request state: set_header_block stores it and write_head
 * fetches it, so it must be stored before the layout is opened.
 */
#include "server/pages/layout/layout.hpp"

#include "lib/json/builder.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/web/cookie.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/web/http/context.hpp"

#include <cctype>
#include <cstddef>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pavona::Frontend {
namespace {

using Html::Attr;
using Html::Markup;
using Html::Writer;

// The request's header block (Users::RequestState::page_head).
struct HeaderBlock {
  // An owned copy, since the block stays in the request state after the caller's string view may
  // be gone.
  std::string view_name;
  HeaderWriter writer;
};

// The version in the query gives a file a new address when the version changes, so a browser does
// not go on using its cached copy of the old one.
std::string versioned(std::string_view path) {
  std::string out{path};
  out += "?v=";
  out += ASSET_VERSION;
  return out;
}

// The path must come without a query, because the question mark is added here. Without a current
// page, "/signout" becomes "/signout?referer=".
std::string with_referer(std::string_view path, const std::string* current_page) {
  std::string out{path};
  out += "?referer=";
  if (current_page) out += *current_page;
  return out;
}

// Empty text counts as blank too. The cast is needed because isspace is undefined for negative
// values, which a plain char can hold for bytes above 127.
bool blank(std::string_view text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// The icons, style sheets and first script of every page: the same markup for every request,
// written once.
const Markup& asset_links() {
  // Initialised on the first call, once even if several threads arrive together. Nothing that
  // depends on the request, the locale or the user may go in here.
  static const Markup links = [] {
    Writer out;
    out.open("link", {{"rel", "apple-touch-icon"}, {"sizes", "180x180"}, {"href", versioned("/apple-touch-icon.png")}});
    out.open("link",
             {{"rel", "icon"}, {"type", "image/png"}, {"sizes", "32x32"}, {"href", versioned("/favicon-32x32.png")}});
    out.open("link",
             {{"rel", "icon"}, {"type", "image/png"}, {"sizes", "16x16"}, {"href", versioned("/favicon-16x16.png")}});
    out.open("link", {{"rel", "manifest"}, {"href", versioned("/site.webmanifest")}});
    out.open("link", {{"rel", "mask-icon"}, {"href", versioned("/safari-pinned-tab.svg")}, {"color", "#575757"}});
    out.open("meta", {{"name", "msapplication-TileColor"}, {"content", "#575757"}});
    out.open("meta", {{"name", "theme-color"}, {"content", "#575757"}});
    out.open("link", {{"title", "Pavona"},
                      {"type", "application/opensearchdescription+xml"},
                      {"rel", "search"},
                      {"href", "/opensearch.xml"}});
    for (std::string_view sheet : {"/css/pure-min.css", "/css/grids-responsive-min.css", "/css/ionicons.min.css",
                                   "/css/default.css", "/css/carousel.css"})
      out.open("link", {{"rel", "stylesheet"}, {"href", versioned(sheet)}});
    // A script element needs its end tag even when empty, hence element with empty markup, where
    // link and meta are just opened.
    out.element("script", {{"src", versioned("/js/_helpers.js")}}, Markup{});
    return out.take();
  }();
  return links;
}

void write_head(Writer& out, Http::Context& context, std::string_view view_name) {
  out.open("head");
  out.open("meta", {{"charset", "utf-8"}});
  out.open("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}});

  // The pointer form of any_cast gives null, not an exception, when no block is stored or the
  // value has another type. The name check passes over a block that was stored for a different
  // view.
  if (const auto* block = std::any_cast<HeaderBlock>(&Users::state_of(context).page_head);
      block && block->view_name == view_name && block->writer) {
    block->writer(out);
  }

  // These come after the view's block, so a rule in the shared style sheets wins over an equally
  // specific one from a sheet that the block links.
  out.markup(asset_links());
  out.close("head");
}

void write_theme_cell(Writer& out, std::string_view locale, const Users::Preferences& preferences,
                      const std::string* current_page, Html::Literal cell) {
  out.open("div", {{"class", cell}});
  out.open("a", {{"id", "toggle_theme"},
                 {"href", with_referer("/toggle_theme", current_page)},
                 {"class", "pure-menu-heading"},
                 {"title", translated(locale, "toggle_theme")}});
  // Any value other than "dark", the empty one included, shows the moon.
  out.element("i", {{"class", preferences.dark_mode == "dark" ? "icon ion-ios-sunny" : "icon ion-ios-moon"}}, Markup{});
  out.close("a").close("div");
}

void write_preferences_cell(Writer& out, std::string_view locale, const std::string* current_page, Html::Literal cell) {
  out.open("div", {{"class", cell}});
  out.open("a", {{"title", translated(locale, "Preferences")},
                 {"href", with_referer("/preferences", current_page)},
                 {"class", "pure-menu-heading"}});
  out.element("i", {{"class", "icon ion-ios-cog"}}, Markup{});
  out.close("a").close("div");
}

// Whether the page tells of a failure to read the signed-in account: an unavailable server (the
// database out of reach) answering a request that carries a session. Its visitor is most
// likely signed in, so the page offers no sign-in.
bool account_unread(Http::Context& context) {
  // Relies on the status being set before the layout is opened. A 503 without the SID cookie still
  // offers the sign-in link.
  return context.response().status() == 503 && Web::cookie_value(context.request().headers(), "SID").has_value();
}

// A null user means a signed-out visitor. The cells are a quarter wide for a signed-in user and a
// third wide otherwise, to suit the number of links in each case.
void write_user_field(Writer& out, Http::Context& context, std::string_view locale,
                      const Users::Preferences& preferences, const User* user) {
  const std::string* current_page = Users::found(Users::state_of(context).current_page);
  out.open("div", {{"class", "pure-u-1 pure-u-md-8-24 user-field"}});
  if (user) {
    write_theme_cell(out, locale, preferences, current_page, "pure-u-1-4");

    out.open("div", {{"class", "pure-u-1-4"}});
    out.open("a", {{"id", "notification_ticker"},
                   {"title", translated(locale, "Subscriptions")},
                   {"href", "/feed/subscriptions"},
                   {"class", "pure-menu-heading"}});
    const auto count = static_cast<std::int64_t>(user->notifications.size());
    // Notifications switched off in the configuration look the same as none waiting: the outlined
    // bell without a number.
    if (CONFIG().enable_user_notifications && count > 0) {
      out.open("span", {{"id", "notification_count"}}).number(count).close("span").raw(" ");
      out.element("i", {{"class", "icon ion-ios-notifications"}}, Markup{});
    } else {
      out.element("i", {{"class", "icon ion-ios-notifications-outline"}}, Markup{});
    }
    out.close("a").close("div");

    write_preferences_cell(out, locale, current_page, "pure-u-1-4");

    if (preferences.show_nick) {
      // A long address is cut off at the cell's edge instead of breaking the row.
      out.open("div", {{"class", "pure-u-1-4"}, {"style", "overflow: hidden; white-space: nowrap;"}});
      out.element("span", {{"id", "user_name"}, {"dir", "auto"}}, user->email);
      out.close("div");
    }

    out.open("div", {{"class", "pure-u-1-4"}});
    // Signing out is sent as a POST with the token below, so merely following a link does not do
    // it.
    out.open("form", {{"action", with_referer("/signout", current_page)}, {"method", "post"}});
    // May be null; the field is then still written, with an empty value.
    const std::string* token = Users::found(Users::state_of(context).csrf_token);
    out.open(
        "input",
        {{"type", "hidden"}, {"name", "csrf_token"}, {"value", token ? std::string_view{*token} : std::string_view{}}});
    // handlers.js makes the link submit the form too.
    out.open("a", {{"class", "pure-menu-heading"}, {"href", "#"}});
    // A real submit button, so signing out works without scripts too, although the anchor around
    // it leads nowhere. The style removes the button's own look so that it passes for a link.
    out.open("input", {{"style", "all:unset"}, {"type", "submit"}, {"value", translated(locale, "Log out")}});
    out.close("a");
    out.close("form").close("div");
  } else {
    write_theme_cell(out, locale, preferences, current_page, "pure-u-1-3");
    write_preferences_cell(out, locale, current_page, "pure-u-1-3");
    // The cell is left out entirely when sign-in is switched off or the account could not be read,
    // which leaves two cells in the row.
    if (CONFIG().login_enabled && !account_unread(context)) {
      out.open("div", {{"class", "pure-u-1-3"}});
      out.element("a", {{"href", with_referer("/login", current_page)}, {"class", "pure-menu-heading"}},
                  translated(locale, "Log in"));
      out.close("div");
    }
  }
  out.close("div");
}

// Leaves its span open: the caller writes the link and then has to close the span.
void footer_entry(Writer& out, Html::Literal icon) {
  out.open("span");
  out.element("i", {{"class", icon}}, Markup{});
  out.raw(" ");
}

void write_footer(Writer& out, std::string_view locale) {
  const auto& modified = CONFIG().modified_source_code_url;
  out.open("footer", {{"role", "contentinfo"}}).open("div", {{"class", "pure-g"}});

  out.open("div", {{"class", "pure-u-1 pure-u-md-1-3"}});
  const bool source_published = !is_stand_in(Addresses::kSourceCodeUrl);
  // Without a modified source the entry shows the published source or is missing altogether. With
  // one, the entry is always there, and the original source stands in front of it if it is
  // published.
  if (!modified) {
    if (source_published) {
      footer_entry(out, "icon ion-logo-github");
      out.element("a", {{"href", Addresses::kSourceCodeUrl}}, translated(locale, "footer_source_code"));
      out.close("span");
    }
  } else {
    footer_entry(out, "icon ion-logo-github");
    if (source_published) {
      out.element("a", {{"href", Addresses::kSourceCodeUrl}}, translated(locale, "footer_original_source_code"));
      // The no-break space keeps the slash on the same line as the link before it.
      out.raw("&nbsp;/");
    }
    // The administrator's address; escaped like any value so it cannot leave the attribute.
    out.element("a", {{"href", *modified}}, translated(locale, "footer_modfied_source_code"));
    out.close("span");
  }
  if (!is_stand_in(Addresses::kDocumentationUrl)) {
    footer_entry(out, "icon ion-ios-paper");
    out.element("a", {{"href", Addresses::kDocumentationUrl}}, translated(locale, "footer_documentation"));
    out.close("span");
  }
  out.close("div");

  out.open("div", {{"class", "pure-u-1 pure-u-md-1-3"}});
  footer_entry(out, "icon ion-logo-javascript");
  out.element("a", {{"rel", "jslicense"}, {"href", "/licenses"}},
              translated(locale, "View JavaScript license information."));
  out.close("span");
  footer_entry(out, "icon ion-ios-paper");
  out.element("a", {{"href", "/privacy"}}, translated(locale, "View privacy policy."));
  out.close("span");
  out.close("div");

  out.open("div", {{"class", "pure-u-1 pure-u-md-1-3"}});
  if (!is_stand_in(Addresses::kDonateUrl)) {
    footer_entry(out, "icon ion-ios-wallet");
    out.element("a", {{"href", Addresses::kDonateUrl}}, translated(locale, "footer_donate_page"));
    out.close("span");
  }
  out.open("span").markup(translated(locale, "Current version: "));
  // The modified source goes first, as its repository is the one expected to hold this build's
  // commit. For a commit "1a2b3c" the link ends in "/commit/1a2b3c".
  if (modified || source_published) {
    std::string commit_link{modified ? std::string_view{*modified} : Addresses::kSourceCodeUrl};
    commit_link += "/commit/";
    commit_link += BUILD_COMMIT;
    out.element("a", {{"href", commit_link}}, BUILD_VERSION + "-" + BUILD_COMMIT);
  } else {
    // With no repository to point to, the same version and commit appear as plain text.
    out.text(BUILD_VERSION + "-" + BUILD_COMMIT);
  }
  out.raw(" @ ").text(BUILD_BRANCH);
  out.close("span");
  out.close("div");

  out.close("div").close("footer");
}

void write_closing_scripts(Writer& out, std::string_view locale, const User* user) {
  // The Writer inside the lambda hides the parameter of the same name, so this markup is built
  // once apart from the page and copied into it below.
  static const Markup scripts = [] {
    Writer out;
    out.element("script", {{"src", versioned("/js/handlers.js")}}, Markup{});
    out.element("script", {{"src", versioned("/js/themes.js")}}, Markup{});
    return out.take();
  }();
  out.markup(scripts);
  // The live updates that follow are for signed-in users; other visitors get just the two scripts
  // above.
  if (!user) return;
  out.element("script", {{"src", versioned("/js/sse.js")}}, Markup{});
  std::string json;
  {
    // The inner block ends the builder and its object before json is read, so anything they write
    // on destruction is already in the text.
    Json::Builder builder(json, Json::WriteOptions{.indent = 2});
    auto root = builder.object();
    // Escaped before it becomes a JSON string, so the script receives entities in place of markup
    // characters.
    builder.field("upload_text", html_escape(I18n::translate(locale, "`x` uploaded a video")));
    builder.field("live_upload_text", html_escape(I18n::translate(locale, "`x` is live")));
  }
  // Placed ahead of notifications.js, so that the data is already in the document when that script
  // runs.
  out.json_script("notification_data", json);
  if (CONFIG().enable_user_notifications) out.element("script", {{"src", versioned("/js/notifications.js")}}, Markup{});
}

// Whether `text` holds "<h1". A page's view is tens of kilobytes in which every tag starts with
// '<', so looking at sixteen places at once costs a fraction of finding each '<' in turn.
bool has_first_heading(std::string_view text) {
  // Shared by both searches: the vector loop moves it forward, and the plain search at the end
  // goes on from there.
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('<'), h = _mm_set1_epi8('h'), one = _mm_set1_epi8('1');
  // One step reads 16 bytes from each of at, at + 1 and at + 2, so 18 must be left. With 40 bytes
  // it runs at 0 and 16 and stops at 32, since 32 + 18 is past 40. Written as a sum because size()
  // - 18 would wrap around for a short text.
  for (; at + 18 <= text.size(); at += 16) {
    const char* p = text.data() + at;
    // A lane stays set where '<', 'h' and '1' follow one another from that byte. Since the second
    // and third loads reach past the block, a tag that starts at its last byte is found as well.
    const __m128i found =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), open),
                      _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), h),
                                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), one)));
    // The mask has one bit per lane, so any value but zero means a match; its position does not
    // matter here.
    if (_mm_movemask_epi8(found) != 0) return true;
  }
#endif
  // Covers the tail that the loop left, or the whole text when it is short or SSE2 is not
  // available.
  return text.find("<h1", at) != std::string_view::npos;
}

// The page's name as its head's title gives it (already markup), without the site's name after
// it: what a view without a heading of its own is headed by.
Markup heading_from_title(std::string_view document) {
  // Finds a title tag without attributes; with none in the text, the site's name serves as the
  // heading.
  const std::size_t open = document.find("<title>");
  if (open == std::string_view::npos) return Markup::trusted("Pavona");
  const std::size_t start = open + std::string_view("<title>").size();
  const std::size_t end = document.find("</title>", start);
  // A title that is not closed counts as empty and ends in the site's name too.
  std::string_view title = document.substr(start, end == std::string_view::npos ? 0 : end - start);
  constexpr std::string_view kSite = " - Pavona";
  // "Error - Pavona" becomes "Error". The strict comparison keeps a title that consists of the
  // suffix alone from being cut down to nothing.
  if (title.size() > kSite.size() && title.ends_with(kSite)) title.remove_suffix(kSite.size());
  // The title was cut from written markup, so its entities are in place; escaping again would turn
  // "&amp;" into "&amp;amp;".
  return Markup::trusted(std::string(title.empty() ? std::string_view("Pavona") : title));
}

// The hidden first-level heading of a view without one of its own, from the head's title.
void write_hidden_heading(Writer& heading, const PageFrame& frame) {
  // The search ends at heading_at, so a title element inside the content is not mistaken for the
  // page's. heading may be frame.out itself, which works because heading_from_title returns its
  // own copy before the element is written to the buffer.
  heading.element("h1", {{"class", "visually-hidden"}, {"dir", "auto"}},
                  heading_from_title(std::string_view(frame.out.str()).substr(0, frame.heading_at)));
}

}  // namespace

// There is one slot per request, so a later call replaces the earlier block. An error page relies
// on this when the failed handler had already stored its own.
void set_header_block(Http::Context& context, std::string_view view_name, HeaderWriter writer) {
  Users::state_of(context).page_head = HeaderBlock{std::string{view_name}, std::move(writer)};
}

std::string render_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                          const Markup& content, bool top_bar_search) {
  // The content is held by reference, which is enough because the writer is called before this
  // returns.
  return render_layout(
      context, locale, view_name, content.str().size(), [&content](Writer& out) { out.markup(content); },
      top_bar_search);
}

// content_size just sets how much room the buffer starts with and need not match what
// write_content writes.
std::string render_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                          std::size_t content_size, const ContentWriter& write_content, bool top_bar_search,
                          ViewHeading view_heading) {
  PageFrame frame = open_layout(context, locale, view_name, content_size, top_bar_search, view_heading);
  write_content(frame.out);
  return close_layout(context, locale, frame);
}

PageFrame open_layout(Http::Context& context, std::string_view locale, std::string_view view_name,
                      std::size_t content_size, bool top_bar_search, ViewHeading view_heading) {
  const auto& preferences = Users::preferences_of(context);
  // Null for a visitor who is not signed in.
  const User* user = Users::user_of(context);

  // Room for the content and the frame of an ordinary page, so that the buffer is not grown
  // while it is written (the head of the watch page, with its player, is past 20 KB).
  PageFrame frame{Writer(32768 + content_size), 0, 0, view_heading};
  Writer& out = frame.out;
  out.raw("<!DOCTYPE html>\n");
  // The browser then lays out the whole page, its menus and lists included, right to left.
  if (Pagination::is_rtl(locale)) {
    out.open("html", {{"lang", locale}, {"dir", "rtl"}});
  } else {
    out.open("html", {{"lang", locale}});
  }
  // The hidden heading takes its text from the title written here, so the head has to be in the
  // buffer before write_hidden_heading is called.
  write_head(out, context, view_name);

  // "dark" gives the class "dark-theme"; an empty or blank preference gives "no-theme".
  std::string body_class = blank(preferences.dark_mode) ? "no" : preferences.dark_mode;
  body_class += "-theme";
  out.open("body", {{"class", body_class}});
  // The first stop of the keyboard: on to the page's contents.
  out.element("a", {{"class", "skip-link"}, {"href", "#contents"}}, translated(locale, "skip_to_content"));
  // Holds the stored preference unchanged, even when it is blank and the body's class says "no".
  out.element("span", {{"style", "display:none"}, {"id", "dark_mode_pref"}}, preferences.dark_mode);
  out.open("div", {{"class", "pure-g"}});
  // The landmarks are roles on the frame's own elements: the contents the main one, the top bar
  // and the footer within them.
  out.open("div", {{"class", "pure-u-1 pure-u-xl-20-24"}, {"id", "contents"}, {"role", "main"}});

  out.open("div", {{"class", "pure-g navbar h-box"}, {"role", "banner"}});
  // A page that shows its own search box passes false, as both boxes would carry the id
  // "searchbox".
  if (top_bar_search) {
    out.open("div", {{"class", "pure-u-1 pure-u-md-4-24"}});
    out.element("a", {{"href", "/"}, {"class", "index-link pure-menu-heading"}}, "Pavona");
    out.close("div");
    out.open("div", {{"class", "pure-u-1 pure-u-md-12-24 searchbar"}});
    write_search_box(out, context, locale, false);
    out.close("div");
  }
  write_user_field(out, context, locale, preferences, user);
  out.close("div");

  // An offset and not a pointer, because the buffer can move as it grows. close_layout may insert
  // a heading at this place after the content is written.
  frame.heading_at = out.str().size();
  // Every page has one first-level heading; a view whose design shows no title gets one that
  // only a screen reader announces, in front of the banner.
  if (view_heading == ViewHeading::None) write_hidden_heading(out, frame);
  if (const auto& banner = CONFIG().banner) {
    // The administrator's own text, which may hold markup.
    out.open("div", {{"class", "h-box"}});
    out.element("h3", {}, Markup::trusted(*banner));
    out.close("div");
  }

  // Taken after the banner, so that a heading in the administrator's markup does not count as one
  // of the view's own.
  frame.content_at = out.str().size();
  return frame;
}

// The content must have closed its own elements by now, since the end tags written here belong to
// what open_layout left open: two divs, the body and the html element.
std::string close_layout(Http::Context& context, std::string_view locale, PageFrame& frame) {
  Writer& out = frame.out;
  // Decided here because it takes the finished content to know. For ViewHeading::None, open_layout
  // has already written the heading.
  if (frame.view_heading == ViewHeading::Unknown &&
      !has_first_heading(std::string_view(out.str()).substr(frame.content_at))) {
    // Built in a Writer of its own, as it belongs in front of text that is already in the buffer.
    Writer heading;
    write_hidden_heading(heading, frame);
    // Moves everything behind it, after which content_at no longer marks the start of the content;
    // nothing below uses it.
    out.insert(frame.heading_at, heading.take());
  }
  write_footer(out, locale);
  // The footer lies inside the contents element, so that element and the grid around it are closed
  // after it.
  out.close("div").close("div");
  write_closing_scripts(out, locale, Users::user_of(context));
  out.close("body").close("html");
  return out.finish();
}

void write_search_box(Writer& out, Http::Context& context, std::string_view locale, bool autofocus) {
  const auto& preferences = Users::preferences_of(context);
  const std::string* search = Users::found(Users::state_of(context).search);
  const Markup label = translated(locale, "search");
  // With search_privacy the words travel in the request's body instead of the address, which keeps
  // them out of the browser's history.
  out.open("form",
           {{"class", "pure-form"}, {"action", "/search"}, {"method", preferences.search_privacy ? "post" : "get"}});
  out.open("fieldset");
  // Puts the current search back into the box; without one the value is empty.
  const Attr value{"value", search ? std::string_view{*search} : std::string_view{}};
  // A boolean attribute is on by its mere presence, whatever its value, so autofocus has to be
  // left out and cannot be set to "false". Apart from it the two lists are the same and have to be
  // changed together.
  if (autofocus)
    out.open("input", {{"type", "search"},
                       {"id", "searchbox"},
                       {"autocorrect", "off"},
                       {"autocapitalize", "none"},
                       {"spellcheck", "false"},
                       Attr::bare("autofocus"),
                       {"name", "q"},
                       {"placeholder", label},
                       {"title", label},
                       value,
                       {"dir", "auto"}});
  else
    out.open("input", {{"type", "search"},
                       {"id", "searchbox"},
                       {"autocorrect", "off"},
                       {"autocapitalize", "none"},
                       {"spellcheck", "false"},
                       {"name", "q"},
                       {"placeholder", label},
                       {"title", label},
                       value,
                       {"dir", "auto"}});
  out.close("fieldset");
  // The button shows just an icon, so the label gives it a name for screen readers.
  out.open("button", {{"type", "submit"}, {"id", "searchbutton"}, {"aria-label", label}});
  out.element("i", {{"class", "icon ion-ios-search"}}, Markup{});
  out.close("button");
  out.close("form");
}

void write_feed_menu(Writer& out, Http::Context& context, std::string_view locale) {
  const auto& preferences = Users::preferences_of(context);
  const bool signed_in = Users::user_of(context) != nullptr;
  const std::string& target = context.request().target();
  // "/feed/popular?page=2" gives "/feed/popular". Without a question mark, find returns npos and
  // substr keeps the whole target.
  const std::string_view path = std::string_view(target).substr(0, target.find('?'));
  out.open("div", {{"class", "feed-menu"}, {"role", "navigation"}});
  for (const std::string& entry : preferences.feed_menu) {
    // These two lists belong to an account, so a signed-out visitor does not see them even if the
    // preferences name them.
    if (!signed_in && (entry == "Subscriptions" || entry == "Playlists")) continue;
    std::string href = "/feed/";
    // The entry's name doubles as its path: "Popular" becomes "/feed/popular". The cast keeps
    // tolower defined for bytes above 127.
    for (char c : entry) href += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Markup text = translated_or_text(locale, entry);
    // The entry of the page being shown is marked as current for screen readers; the match is
    // exact, so a trailing slash in the path prevents it.
    if (href == path)
      out.element("a", {{"href", href}, {"class", "feed-menu-item pure-menu-heading"}, {"aria-current", "page"}}, text);
    else
      out.element("a", {{"href", href}, {"class", "feed-menu-item pure-menu-heading"}}, text);
  }
  out.close("div");
}

std::string search_homepage(Http::Context& context, std::string_view locale) {
  constexpr std::string_view kView = "views/search_homepage";
  // The stored writer outlives this call, so it captures an owned string and not the view.
  const std::string language{locale};
  set_header_block(context, kView, [language](Writer& out) {
    out.open("meta",
             {{"name", "description"}, {"content", translated(language, "An alternative front-end to YouTube")}});
    out.open("title").raw("Pavona - ").markup(translated(language, "search")).close("title");
    out.open("link", {{"rel", "stylesheet"}, {"href", "/css/empty.css?v=" + ASSET_VERSION}});
  });

  Writer out;
  write_feed_menu(out, context, locale);
  out.open("div", {{"class", "pure-g h-box"}, {"id", "search-widget"}});
  out.open("div", {{"class", "pure-u-1"}, {"id", "logo"}});
  // The view brings its own first-level heading, so it does not need the hidden one.
  out.element("h1", {{"href", "/"}, {"class", "pure-menu-heading"}}, "Pavona");
  out.close("div");
  // This empty quarter and the one after the search box centre it: on wide screens the box takes
  // 12 of 24 columns, with 6 on either side.
  out.element("div", {{"class", "pure-u-1-4"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-md-12-24 searchbar"}});
  write_search_box(out, context, locale, true);
  out.close("div");
  out.element("div", {{"class", "pure-u-1-4"}}, Markup{});
  out.close("div");
  // The top bar goes without its logo and search box, since the view above holds both.
  return render_layout(context, locale, kView, out.take(), false);
}

std::optional<std::string> redirect_url(Http::Context& ctx) {
  // "/redirect" itself ends at the switcher while no other instance is listed, and the list
  // comes from a host that is a stand-in as long as the switcher is one.
  if (is_stand_in(Addresses::kInstanceSwitcherAddress)) return std::nullopt;
  // Looked up with found, which gives null for missing preferences, where preferences_of would
  // throw; the plain switcher address is then returned.
  const Users::Preferences* preferences = Users::found(Users::state_of(ctx).preferences);
  if (preferences && preferences->automatic_instance_redirect) {
    const std::string* current_page = Users::found(Users::state_of(ctx).current_page);
    // Without a current page the referer is left empty.
    return "/redirect?referer=" + (current_page ? *current_page : std::string());
  }
  // The visitor's path and query are appended, so "/watch?v=abc" is carried over to the switcher.
  return std::string(Addresses::kInstanceSwitcherAddress) + ctx.request().target();
}

}  // namespace Pavona::Frontend
