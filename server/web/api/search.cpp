/*
 * Answers the three search endpoints by the same path: read the request's values, await the
 * platform through a wrapper that turns failures into JSON errors, then write the results into a
 * string. Searches and hashtags share search_or_error and the list entry writer, while suggestions
 * use json_or_error and a connection made for the one request. What is read before the await is
 * kept in the coroutine's own frame, as the later writing depends on it.
 */
#include "server/web/api/search.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/process/services.hpp"
#include "server/base/text/integers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/jsonify/listing_items.hpp"
#include "server/content/search/hashtag.hpp"
#include "server/content/search/processors.hpp"
#include "server/content/search/query.hpp"
#include "server/content/search/suggestions.hpp"
#include "server/content/users/preferences.hpp"
#include "server/content/users/request_state.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/api/search_failure.hpp"
#include "server/web/http/context.hpp"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace Pavona::Routes::API::V1::Search {

namespace {

using Pavona::Search::Query;

// Each item writes itself into the shared builder; with no items the result is still a valid empty
// array.
std::string entries_json(const std::vector<ListingItem>& items, std::string_view locale, std::string_view public_base) {
  std::string body;
  Json::Builder json(body);
  {
    auto list = json.array();
    for (const ListingItem& item : items) JSONify::APIv1::item(item, json, locale, public_base);
  }
  return body;
}

// The coroutine keeps references to the pool and the query, so the caller must hold both alive
// until the task has finished; search does so by awaiting it while its query is a local.
Core::Task<std::vector<ListingItem>> run(YtBackend::YoutubeConnectionPool& platform, const Query& query) {
  switch (query.type) {
    case Query::Type::Regular:
    case Query::Type::Playlist: co_return co_await Pavona::Search::Processors::regular(platform, query);
    case Query::Type::Channel: co_return co_await Pavona::Search::Processors::channel(platform, query);
    // No platform call is made for subscriptions: the case leaves the switch and ends in the empty
    // list below.
    case Query::Type::Subscriptions: break;
  }
  co_return std::vector<ListingItem>{};
}

// The page of "page": a decimal 32-bit number, white space around it allowed; 1 otherwise.
std::int32_t page_of(Http::Context& ctx) {
  const std::optional<std::string_view> text = ctx.request().query().get("page");
  if (!text) return 1;
  try {
    return to_int32(*text);
  } catch (const std::exception&) {
    return 1;
  }
}

// The target is taken by value because the coroutine may run after the caller's temporary is gone.
Core::Task<Pavona::Search::Suggestions> ask_suggestions(std::string target) {
  Web::Url origin;
  origin.scheme = "https";
  origin.host = std::string(Addresses::kPlatformSuggestionHost);
  std::unique_ptr<HttpClient::Client> client = co_await YtBackend::make_client(origin);
  HttpClient::Request request;
  request.target = std::move(target);
  std::string body;
  int status = 0;
  {
    // Status and body are copied out inside this block so that the response is destroyed before
    // its client is closed.
    HttpClient::Response answer = co_await client->exec(request);
    status = answer.status();
    body = co_await answer.read_decoded_body(Pavona::Search::kMaxSuggestionAnswer + 1);
  }
  client->close();
  // An answer that is no list of suggestions is the platform's failure, not the server's.
  std::string failure = "the suggestions answered " + std::to_string(status);
  if (status == 200) {
    try {
      co_return Pavona::Search::read_suggestions(body);
    } catch (const ::Json::Error& error) {
      failure = std::string("the suggestions: ") + error.what();
    }
  }
  // Both ways to a bad answer meet here and become one BadAnswer failure: a 503 reports its
  // status, a 200 with unreadable JSON reports the parser's reason. Errors from connecting or
  // sending do not pass here and leave the coroutine as they were thrown.
  YtBackend::raise_platform_failure(PlatformFailureException(PlatformFailureException::Cause::BadAnswer, failure));
}

}  // namespace

Core::Task<std::string> search(Http::Context& ctx) {
  const std::string locale = Users::preferences_of(ctx).locale;
  std::optional<std::string> region = query_text(ctx, "region");
  ctx.response().set_content_type("application/json");

  Web::QueryParams params = ctx.request().query();
  // The query is built outside search_or_error, so an exception from the constructor is not turned
  // into a search failure. It works on a local copy of the parameters.
  const Query query(params, Query::Type::Regular, std::move(region));

  std::vector<ListingItem> items;
  // The list stays empty when there is no text to search for, and the same writer then gives the
  // empty array.
  if (!query.query.empty()) items = co_await search_or_error(ctx, run(ctx.services().platform_client_pool(), query));
  co_return entries_json(items, locale, ctx.services().public_base_url);
}

Core::Task<std::string> suggestions(Http::Context& ctx) {
  const Users::Preferences& preferences = Users::preferences_of(ctx);
  std::optional<std::string> region = query_text(ctx, "region");
  // A region that is present but empty still counts as given; the preference is used only when the
  // item is absent.
  if (!region) region = preferences.region;
  // An absent "q" is asked of the platform as an empty text, unlike in search, which skips the
  // call.
  const std::string text = query_text(ctx, "q").value_or(std::string());
  ctx.response().set_content_type("application/json");

  const Pavona::Search::Suggestions found =
      co_await json_or_error(ctx, ask_suggestions(Pavona::Search::suggestions_target(text, region)), kAllServerError);

  std::string body;
  Json::Builder json(body);
  {
    auto object = json.object();
    json.field("query", found.query);
    // Declared after the object, the array is destroyed first, which closes the brackets in the
    // right order. Later members of the object would need the array closed before them.
    auto list = json.array("suggestions");
    for (const std::string& suggestion : found.suggestions) json.value(suggestion);
  }
  co_return body;
}

Core::Task<std::string> hashtag(Http::Context& ctx) {
  // The tag is copied into a string of the coroutine's own, and an absent path parameter becomes
  // an empty tag.
  const std::string tag(ctx.request().path_param("hashtag").value_or(std::string_view{}));
  const std::int64_t page = page_of(ctx);
  const std::string locale = Users::preferences_of(ctx).locale;
  std::optional<std::string> region = query_text(ctx, "region");
  ctx.response().set_content_type("application/json");

  const std::vector<ListingItem> items = co_await search_or_error(
      ctx, Pavona::Hashtag::fetch_page(ctx.services().platform_client_pool(), tag, page, std::move(region)));

  std::string body;
  Json::Builder json(body);
  {
    auto object = json.object();
    auto list = json.array("results");
    for (const ListingItem& item : items) JSONify::APIv1::item(item, json, locale, ctx.services().public_base_url);
  }
  co_return body;
}

}  // namespace Pavona::Routes::API::V1::Search
