/*
 * Answers a hashtag's page: it checks the tag and the page number, fetches that page's items and
 * lays them out as a grid with page links. Bad input is refused before the fetch, so it costs no
 * outside request.
 */
#include "server/pages/search/search_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/text/text_errors.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/hashtag.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"

#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

namespace Pavona::Routes::Search {

using Html::Markup;
using Html::Writer;

Core::Task<std::string> hashtag(Http::Context& context) {
  constexpr std::string_view kView = "views/hashtag";
  constexpr std::size_t kPageSize = 60;
  const std::string locale = Users::preferences_of(context).locale;
  const std::string tag{context.request().path_param("hashtag").value_or(std::string_view{})};
  // A missing path parameter was turned into an empty one above, so both end here.
  if (tag.empty()) throw Http::Refusal(400, "Invalid request");

  // A page that is no number, or whose first item lies past what a 32-bit start reaches, is
  // the visitor's mistake: refused before anything is asked.
  std::int32_t page = 1;
  if (const std::optional<std::string_view> text = context.request().query().get("page")) {
    try {
      page = to_int32(*text);
    } catch (const InvalidNumber&) {
      throw Http::Refusal(400, "Invalid parameters.");
    }
  }
  // Zero and negative numbers count as the first page and are not refused.
  if (page < 1) page = 1;
  // Computed in 64 bits so the product itself cannot overflow. Page 35791395 starts at 2147483640
  // and passes; the next would start at 2147483700, past 2147483647.
  if ((static_cast<std::int64_t>(page) - 1) * static_cast<std::int64_t>(kPageSize) >
      std::numeric_limits<std::int32_t>::max())
    throw Http::Refusal(400, ArithmeticOverflow().what());

  const std::vector<ListingItem> items = co_await Frontend::page_or_error(
      context, Hashtag::fetch_page(context.services().platform_client_pool(), tag, page, std::nullopt), 500);

  // The fetch gives no word on whether more follows, so a full page of 60 items is taken as the
  // sign: 59 items give false.
  const Markup navigation = Frontend::Pagination::nav_numeric(
      locale, "/hashtag/" + Percent::encode(tag, Percent::kUnreserved), page, items.size() >= kPageSize);
  Frontend::set_header_block(context, kView,
                             [tag](Writer& out) { out.open("title").text(tag).raw(" - Pavona").close("title"); });

  Writer out;
  out.open("hr");
  Frontend::write_item_grid(out, Frontend::card_options(context, locale), items, navigation);
  co_return Frontend::render_layout(context, locale, kView, out.take());
}

}  // namespace Pavona::Routes::Search
