#include "server/pages/misc/misc_pages.hpp"

#include "server/http/context.hpp"
#include "server/http/redirect.hpp"
#include "server/pages/kit/build_constants.hpp"
#include "server/pages/kit/layout.hpp"
#include "server/users/preferences.hpp"

namespace Pavona::Routes::Misc {

using Html::Markup;
using Html::Writer;

std::string_view home_redirect(const std::string* default_home, bool signed_in) {
  if (!default_home) return {};
  if (*default_home == "Popular") return "/feed/popular";
  if (*default_home == "Trending") return "/feed/trending";
  if (*default_home == "Subscriptions") return signed_in ? "/feed/subscriptions" : "/feed/popular";
  if (*default_home == "Playlists") return signed_in ? "/feed/playlists" : "/feed/popular";
  return {};
}

std::string search_homepage(Http::Context& context, std::string_view locale) {
  constexpr std::string_view kView = "views/search_homepage";
  const std::string language{locale};
  Frontend::set_header_block(context, kView, [language](Writer& out) {
    out.open("meta", {{"name", "description"},
                      {"content", Frontend::translated(language, "An alternative front-end to YouTube")}});
    out.open("title").raw("Pavona - ").markup(Frontend::translated(language, "search")).close("title");
    out.open("link", {{"rel", "stylesheet"},
                      {"href", "/css/empty.css?v=" + Frontend::ASSET_VERSION}});
  });

  Writer out;
  Frontend::write_feed_menu(out, context, locale);
  out.open("div", {{"class", "pure-g h-box"}, {"id", "search-widget"}});
  out.open("div", {{"class", "pure-u-1"}, {"id", "logo"}});
  out.element("h1", {{"href", "/"}, {"class", "pure-menu-heading"}}, "Pavona");
  out.close("div");
  out.element("div", {{"class", "pure-u-1-4"}}, Markup{});
  out.open("div", {{"class", "pure-u-1 pure-u-md-12-24 searchbar"}});
  Frontend::write_search_box(out, context, locale, true);
  out.close("div");
  out.element("div", {{"class", "pure-u-1-4"}}, Markup{});
  out.close("div");
  return Frontend::render_layout(context, locale, kView, out.take(), false);
}

Pavona::Core::Task<std::string> home(Http::Context& context) {
  const auto& preferences = context.get<Users::Preferences>("preferences");
  const std::string* default_home =
      preferences.default_home ? &*preferences.default_home : nullptr;
  if (const auto target = home_redirect(default_home, context.contains("user")); !target.empty()) {
    co_return Http::redirect(context, target);
  }
  co_return search_homepage(context, preferences.locale);
}

}  // namespace Pavona::Routes::Misc
