/*
 * Builds the pages of the popular and the trending feed. Both handlers write the feed menu, a grid
 * of item cards and a script tag into one Writer, then hand the taken markup to feed_page, whose
 * text is the reply. Popular reads a list the services already hold, and gives way to a short
 * message page when the configuration turns it off. Trending first awaits a fetch chosen by type
 * and region, and starts its markup once the entries are there.
 */
#include "server/pages/feeds/feed_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/content/search/trending.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/feeds/feed_parts.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"

namespace Pavona::Routes::Feeds {

namespace {

using Html::Markup;
using Html::Writer;

// A template because the two pages hold different records: popular passes ChannelVideo and
// trending ListingItem, and write_item_card has to accept either. An empty list leaves an empty
// grid.
template <class Entry>
void write_cards(Writer& out, const Frontend::CardOptions& options, const std::vector<Entry>& entries) {
  out.open("div", {{"class", "pure-g"}});
  for (const Entry& entry : entries) {
    Frontend::write_item_card(out, options, entry);
    // A br is a void element, so it gets no matching close; the close after the loop belongs to
    // the grid's div.
    out.open("br");
  }
  out.close("div");
}

void write_watched_indicator(Writer& out) { out.element("script", {{"src", "/js/watched_indicator.js"}}, Markup{}); }

std::string popular_disabled(Http::Context& ctx, std::string_view locale) {
  constexpr std::string_view kView = "views/message";
  Markup description = Frontend::translated(locale, "An alternative front-end to YouTube");
  // The lambda owns the description by move, so the text stays valid even if the block is run
  // after this function has returned.
  Frontend::set_header_block(ctx, kView, [description = std::move(description)](Writer& out) {
    out.open("meta", {{"name", "description"}, {"content", description}});
    out.element("title", {}, "Pavona");
  });
  Writer out;
  Frontend::write_feed_menu(out, ctx, locale);
  out.element("p", {}, Frontend::translated(locale, "The Popular feed has been disabled by the administrator."));
  return Frontend::render_layout(ctx, locale, kView, out.take());
}

// One selector cell of the trending page: the entry in bold when it is the one shown, else a
// link to it.
void write_selector_cell(Writer& out, std::string_view locale, I18n::Key name, std::string_view selected,
                         std::string_view region) {
  out.open("div", {{"class", "pure-u-1 pure-md-1-3"}});
  // The comparison and the link both use the key's untranslated text, and only the label is
  // translated, so the choice works alike in every language. With "Gaming" selected and region
  // "US", the Gaming cell is bold and the Livestreams cell links to
  // /feed/trending?type=Livestreams&region=US.
  if (name.text() == selected) {
    out.element("b", {}, Frontend::translated(locale, name));
  } else {
    std::string href = "/feed/trending?type=";
    href += name.text();
    href += "&region=";
    Percent::append_form_encoded(href, region);
    out.element("a", {{"href", href}}, Frontend::translated(locale, name));
  }
  out.close("div");
}

}  // namespace

Core::Task<std::string> popular(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  if (!CONFIG().popular_enabled) co_return popular_disabled(ctx, locale);

  // The job replaces the list whole; this copy is the list of this one request.
  const std::vector<ChannelVideo> videos = ctx.services().popular();
  Writer out;
  Frontend::write_feed_menu(out, ctx, locale);
  write_cards(out, Frontend::card_options(ctx, locale), videos);
  write_watched_indicator(out);
  co_return Frontend::Feeds::feed_page(ctx, locale, "views/feeds/popular", "Popular", "Popular", out.take());
}

Core::Task<std::string> trending(Http::Context& ctx) {
  const auto& preferences = Users::preferences_of(ctx);
  const std::string locale = preferences.locale;
  Web::QueryParams& query = ctx.request().query();
  // Without a type in the query this is "Default", which equals neither selector's key, so both
  // cells are written as links.
  const std::string selected(query.get("type").value_or("Default"));
  std::optional<std::string> region;
  // A region in the query goes before the one in the visitor's preferences.
  if (const std::optional<std::string_view> asked = query.get("region")) {
    region = std::string(*asked);
  } else {
    region = preferences.region;
  }

  // The entries are held through a shared pointer to const data: this page only reads them, and
  // the pointer keeps them alive until the cards are written.
  const std::shared_ptr<const std::vector<ListingItem>> entries = co_await Frontend::page_or_error(
      ctx, Trending::shared_fetch(ctx.services().platform_client_pool(), selected, region.value_or("US")), 500);

  Writer out;
  Frontend::write_feed_menu(out, ctx, locale);
  out.open("div", {{"class", "pure-g h-box"}});
  // An empty cell two thirds wide, which pushes the selectors into the right-hand third of the
  // row.
  out.element("div", {{"style", "align-self:flex-end"}, {"class", "pure-u-2-3"}}, Markup{});
  out.open("div", {{"class", "pure-u-1-3"}}).open("div", {{"class", "pure-g"}, {"style", "text-align:right"}});
  write_selector_cell(out, locale, "Livestreams", selected, region.value_or(""));
  write_selector_cell(out, locale, "Gaming", selected, region.value_or(""));
  out.close("div").close("div");
  out.close("div");
  out.open("div", {{"class", "h-box"}}).open("hr").close("div");
  write_cards(out, Frontend::card_options(ctx, locale), *entries);
  write_watched_indicator(out);
  co_return Frontend::Feeds::feed_page(ctx, locale, "views/feeds/trending", "Trending", "Trending", out.take());
}

}  // namespace Pavona::Routes::Feeds
