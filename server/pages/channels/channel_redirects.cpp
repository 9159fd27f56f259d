/*
 * Answers the addresses that lead to a channel page with a redirect, after as much platform work
 * as each one needs: none, a check of the channel, a search of live pages or a resolution of the
 * address. Names taken from the request are encoded again before they enter a target.
 * brand_redirect and profile refuse with status 404 when they have no channel to point at.
 */
#include "server/pages/channels/channel_routes.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/query_params.hpp"
#include "server/pages/channels/channel_addresses.hpp"
#include "server/pages/channels/channel_prologue.hpp"
#include "server/pages/channels/channel_tabs.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/http/refusal.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <optional>

namespace Pavona::Routes::Channels {
namespace {

constexpr std::string_view kNoChannel = "This channel does not exist.";

std::string segment(std::string_view text) { return Percent::encode(text, Percent::kUnreserved); }

// The channel id of the platform's resolution of `url`, nothing when the platform knows no
// channel there (a refusal, an answer without a channel's browse id).
Core::Task<std::optional<std::string>> resolve_channel(YtBackend::YoutubeConnectionPool& platform, std::string url) {
  // Only the request stands in the try block: the two listed exceptions mean that there is no
  // channel, and a failure of another type goes on to the caller.
  boost::json::object answer;
  try {
    answer = co_await YoutubeAPI::resolve_url(platform, std::move(url));
  } catch (const InfoException&) {
    co_return std::nullopt;
  } catch (const NotFoundException&) {
    co_return std::nullopt;
  }
  // Has to outlive id, which points into it.
  const boost::json::value document(std::move(answer));
  const boost::json::value* id = Json::dig(document, {"endpoint", "browseEndpoint", "browseId"});
  if (!id || !id->is_string() || id->get_string().empty()) co_return std::nullopt;
  co_return std::string(id->get_string());
}

}  // namespace

Core::Task<std::string> about(Http::Context& context) {
  const ChannelContext c = co_await fetch_basic_information(context);
  // c.ucid is the path's id, which may differ from the platform's in c.channel.ucid.
  co_return Http::redirect(context,
                           Frontend::ChannelPage::tab_url(c.ucid, Frontend::ChannelPage::TabsAvailable::Videos));
}

Core::Task<std::string> other_channel_path(Http::Context& context) {
  // Asks the platform nothing, as the target page fetches the channel itself and answers for an
  // unknown one.
  co_return Http::redirect(context, "/channel/" + Percent::form_encode(context.request().path_param("ucid").value()));
}

Core::Task<std::string> live(Http::Context& context) {
  // "/<kind>/<name>/live": the name as received, decoded once and encoded again as one segment.
  const std::string_view path = context.request().path();
  // In "/c/Some%20Name/live" the second slash is at 2, so start is 3; the third is at 14, which
  // cuts out the 11 bytes "Some%20Name".
  const std::size_t start = path.find('/', 1) + 1;
  const std::string name = segment(Percent::decode(path.substr(start, path.find('/', start) - start)));

  std::string body;
  for (const std::string_view kind : {"channel", "user", "c"}) {
    YoutubeAPI::Page page = co_await YoutubeAPI::get_page(
        context.services().platform_client_pool(), "/" + std::string(kind) + "/" + name + "/live?disable_polymer=1");
    // All three kinds are asked for, and the last answer with status 200 supplies the body; with
    // none the body stays empty, no id is found and the redirect goes to the channel address.
    if (page.status == 200) body = std::move(page.body);
  }
  const std::optional<std::string> id = live_video_id(body);
  if (!id) co_return Http::redirect(context, "/channel/" + name);
  std::string target = "/watch?v=" + *id;
  const Web::QueryParams& query = context.request().query();
  // "&" rather than "?", as the target already has a query with "v".
  if (!query.empty()) target += "&" + query.to_string();
  co_return Http::redirect(context, target);
}

Core::Task<std::string> brand_redirect(Http::Context& context) {
  const Web::QueryParams& query = context.request().query();
  Web::QueryParams asked;
  Web::QueryParams carried = query;
  for (const std::string_view name : {"a", "u", "user"}) {
    const std::vector<std::string_view> values = query.get_all(name);
    // A repeated name counts with its last value: "?a=1&a=2&hl=en" asks the platform with "a=2"
    // and carries "hl=en" to the target.
    if (!values.empty()) asked.add(std::string(name), std::string(values.back()));
    carried.remove_all(name);
  }
  std::string url = std::string(Addresses::kPlatformWebOrigin) + std::string(context.request().path());
  if (!asked.empty()) url += "?" + asked.to_string();

  const std::optional<std::string> ucid =
      co_await resolve_channel(context.services().platform_client_pool(), std::move(url));
  if (!ucid) throw Http::Refusal(404, kNoChannel);

  std::string target = "/channel/" + segment(*ucid);
  if (const std::optional<std::string_view> tab = context.request().path_param("tab")) {
    if (std::find(kAcceptedTabs.begin(), kAcceptedTabs.end(), *tab) != kAcceptedTabs.end()) {
      // Needs no encoding, as it equals one of the accepted names; another tab is dropped and the
      // redirect goes to the channel's main page.
      target += "/" + std::string(*tab);
    }
  }
  if (!carried.empty()) target += "?" + carried.to_string();
  co_return Http::redirect(context, target);
}

Core::Task<std::string> profile(Http::Context& context) {
  const Web::QueryParams& query = context.request().query();
  const std::optional<std::string_view> name = query.get("user");
  if (!name) throw Http::Refusal(404, kNoChannel);
  // The query holds at least "user" here, so the "?" needs no check for an empty one.
  co_return Http::redirect(context, "/user/" + segment(*name) + "?" + query.to_string());
}

}  // namespace Pavona::Routes::Channels
