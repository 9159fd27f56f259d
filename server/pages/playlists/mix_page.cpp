#include "server/pages/playlists/playlist_pages.hpp"

#include "lib/json/utf8.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/playlists/mix.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <exception>
#include <memory>
#include <optional>

namespace Pavona::Routes::Playlists {

using Html::Markup;
using Html::Writer;

Core::Task<std::string> mix(Http::Context& context) {
  constexpr std::string_view kView = "views/mix";
  const std::string locale = Users::preferences_of(context).locale;
  const Web::QueryParams& query = context.request().query();

  const std::optional<std::string_view> list = query.get("list");
  if (!list) co_return Http::redirect(context, "/");
  // Any list is asked for as a mix (the platform makes one of a playlist as well); only a value
  // no list could have is refused before the platform is asked.
  if (list->empty() || list->size() > kMaxMixIdLength || ::Json::valid_utf8(*list) != *list)
    throw Http::Refusal(400, "Invalid parameters.");
  std::string rdid{*list};
  // Without a video to start from the platform starts the mix at its own first video.
  const std::string video_id(query.get("continuation").value_or(std::string_view{}));

  const std::shared_ptr<const Mix> read = co_await Frontend::page_or_error(
      context, fetch_mix(context.services().platform_client_pool(), rdid, video_id), 500);
  const Mix& fetched = *read;

  const std::string title = html_escape(fetched.title);
  Frontend::set_header_block(context, kView,
                             [title](Writer& out) { out.element("title", {}, Markup::trusted(title + " - Pavona")); });

  Writer out;
  out.open("div", {{"class", "pure-g h-box"}});
  out.open("div", {{"class", "pure-u-2-3"}}).element("h3", {{"dir", "auto"}}, Markup::trusted(title)).close("div");
  out.open("div", {{"class", "pure-u-1-3"}});
  out.open("h3", {{"style", "text-align:right"}});
  const Markup rss_name = Frontend::translated(locale, "generic_button_rss");
  out.open("a", {{"href", "/feed/playlist/" + Percent::encode(fetched.id, Percent::kUnreserved)},
                 {"title", rss_name},
                 {"aria-label", rss_name}});
  out.element("i", {{"class", "icon ion-logo-rss"}}, Markup{});
  out.close("a").close("h3").close("div");
  out.close("div");

  const Frontend::CardOptions options = Frontend::card_options(context, locale);
  out.open("div", {{"class", "pure-g"}});
  // A slice of cards at a time, as a playlist's page writes them, so that the loop serves others
  // meanwhile; the page around them in a turn of its own.
  for (std::size_t i = 0; i < fetched.videos.size(); ++i) {
    if (i != 0 && i % Frontend::kCardsPerTurn == 0) co_await Core::next_turn();
    Frontend::write_item_card(out, options, fetched.videos[i]);
  }
  out.close("div");
  co_await Core::next_turn();
  co_return Frontend::render_layout(context, locale, kView, out.take());
}

}  // namespace Pavona::Routes::Playlists
