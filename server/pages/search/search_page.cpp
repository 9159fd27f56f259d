/*
 * Answers a search request with the search home page, a redirect or a page of results. search
 * builds the Query from the parameters, leaves early for an empty text or a link to the platform,
 * and only then awaits the search itself. The number of results decides between a notice and a
 * grid of cards, and also whether the navigation expects a further page. The search text is put
 * into the request state and the title into a header block before the layout is rendered.
 */
#include "server/pages/search/search_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/html_escape.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/search/processors.hpp"
#include "server/content/search/query.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/content/users/user.hpp"
#include "server/pages/kit/item_card.hpp"
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/build_constants.hpp"
#include "server/pages/layout/card_options.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/pages/search/search_filters.hpp"
#include "server/pages/search/url_sanitizer.hpp"
#include "server/web/http/asked_values.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace Pavona::Routes::Search {
namespace {

using Html::Markup;
using Html::Writer;
using Pavona::Search::Query;

constexpr std::string_view kView = "views/search";
// Counted in characters, not bytes; search_title does the counting.
constexpr std::size_t kTitleCharacters = 30;

// In UTF-8 each byte after the first of a character has the form 10xxxxxx. For "é", bytes C3 A9,
// the mask turns A9 into 80, a match, and C3 into C0, no match.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// "/search?" with the filters, the text and the channel, each form-encoded.
std::string navigation_base(const Query& query) {
  Web::QueryParams params;
  for (auto& [name, value] : query.filters.to_url_params()) params.add(std::move(name), std::move(value));
  params.add("q", query.query);
  // Left out when empty, so that the page links of an ordinary search carry no blank "channel".
  if (!query.channel.empty()) params.add("channel", query.channel);
  return "/search?" + params.to_string();
}

// The generic lambda is compiled for every list type Results can hold, so a type added there needs
// a size().
std::size_t result_count(const Pavona::Search::Results& results) {
  return std::visit([](const auto& list) { return list.size(); }, results);
}

// The error page of a failed search: 404 for a channel search in a channel that does not
// exist; any other failure's page as failure_page answers it, a NotFoundException with 500.
std::string search_failure_page(Http::Context& context, const std::exception& error) {
  // The pointer form of dynamic_cast gives null for another type instead of throwing, so it serves
  // as a type test.
  const auto* no_channel = dynamic_cast<const Pavona::Search::ChannelSearchException*>(&error);
  if (!no_channel) return Frontend::failure_page(context, error, 500);
  return Frontend::error_template_helper(context, 404, std::string_view{no_channel->what()});
}

}  // namespace

std::string search_title(std::string_view text) {
  std::size_t characters = 0;
  std::size_t cut = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    // True only where a 31st character starts, so the cut never splits a multi-byte character. A
    // text of exactly 30 characters leaves `cut` at the end and is shown whole; 31 ASCII letters
    // give a cut at 30.
    if (characters == kTitleCharacters) {
      cut = i;
      break;
    }
    ++characters;
  }
  if (cut == text.size()) return html_escape(text);
  // Full stops right before the cut would run into the ellipsis. A head made only of full stops
  // shrinks to nothing and leaves the ellipsis alone.
  std::string_view head = text.substr(0, cut);
  while (head.ends_with('.')) head.remove_suffix(1);
  // Escaping comes after cutting, which could otherwise split an entity, and before the ellipsis
  // is added, whose own "&" must stay as it is.
  return html_escape(head) + "&hellip;";
}

Core::Task<std::string> search(Http::Context& context) {
  const auto& preferences = Users::preferences_of(context);
  const std::string locale = preferences.locale;
  Web::QueryParams params = context.request().method() == "GET" ? context.request().query()
                                                                : Web::QueryParams::parse(context.request().body());
  std::optional<std::string> region = preferences.region;
  if (const std::optional<std::string_view> given = params.get("region")) region = std::string{*given};
  // A text that is not UTF-8 is asked of nobody.
  Http::refuse_unless_utf8(params.get("q").value_or(""), "Invalid parameters.");
  const Query query(params, Query::Type::Regular, std::move(region));

  if (query.raw_query.empty()) {
    Users::state_of(context).search = std::string{};
    co_return Frontend::search_homepage(context, locale);
  }

  const User* user = Users::user_of(context);
  // An escaped text, another query type or any changed filter means that the link is to be
  // searched for as text.
  if (!query.escaped && query.type == Query::Type::Regular && query.filters.is_default() &&
      UrlSanitizer::is_platform_link(query.raw_query)) {
    co_return Http::redirect(context, UrlSanitizer::process(query.query));
  }

  Pavona::Search::Results results;
  const auto error_page = [&context](const std::exception& error) { return search_failure_page(context, error); };
  // A subscription search needs the user and the database. Without a signed-in user the query
  // takes the general call below.
  if (user && query.type == Query::Type::Subscriptions)
    results = co_await Http::or_halt(
        query.process(context.services().platform_client_pool(), *user, context.services().database_pool()),
        error_page);
  else
    results = co_await Http::or_halt(query.process(context.services().platform_client_pool()), error_page);

  const std::size_t found = result_count(results);
  // No total is known here, so a count of 20 or more is taken as the sign that another page may
  // follow; 19 results pass false.
  const Markup navigation = Frontend::Pagination::nav_numeric(locale, navigation_base(query), query.page, found >= 20);
  // Puts the channel prefix back in front: channel "abc" and text "cats" are stored as
  // "channel:abc cats".
  Users::state_of(context).search =
      query.type == Query::Type::Channel ? "channel:" + query.channel + " " + query.query : query.query;

  std::string title = preferences.search_privacy ? std::string{"Search"} : search_title(query.query);
  Frontend::set_header_block(context, kView, [title = std::move(title)](Writer& out) {
    // The title is HTML already, as search_title has escaped it. Escaping it again would show
    // "&hellip;" as text.
    out.element("title", {}, Markup::trusted(title + " - Pavona"));
    out.open("link", {{"rel", "stylesheet"}, {"href", "/css/search.css?v=" + Frontend::ASSET_VERSION}});
  });

  Writer out;
  out.raw("<!-- Search redirection and filtering UI -->");
  Frontend::SearchFilters::generate(out, query.filters, query.query, query.page, locale);
  out.open("hr");
  if (found == 0) {
    out.open("div", {{"class", "h-box no-results-error"}}).open("div");
    out.markup(Frontend::translated(locale, "search_message_no_results")).raw("<br><br>");
    out.markup(Frontend::translated(locale, "search_message_change_filters_or_query"));
    if (const std::optional<std::string> other = Frontend::redirect_url(context)) {
      out.raw("<br><br>").markup(Frontend::translated(locale, "search_message_use_another_instance", *other));
    }
    out.close("div").close("div");
  } else {
    const Frontend::CardOptions options = Frontend::card_options(context, locale);
    std::visit([&](const auto& list) { Frontend::write_item_grid(out, options, list, navigation); }, results);
  }
  co_return Frontend::render_layout(context, locale, kView, out.take());
}

}  // namespace Pavona::Routes::Search
