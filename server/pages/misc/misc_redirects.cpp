/*
 * Answers three small routes without rendering a page. Two of them work out a target from the
 * request and hand it to the redirect helper: one picks another instance and appends the visitor's
 * return path, the other rewrites a results address into the server's own search address. The
 * third writes an XML document whose addresses are built on the configured public base address.
 */
#include "server/pages/misc/misc_redirects.hpp"

#include "lib/percent/percent.hpp"
#include "lib/xml/writer.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/process/services.hpp"
#include "server/pages/kit/outside_links.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/pipeline/url_helpers.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace Pavona::Frontend::Misc {

namespace {

constexpr std::string_view kOpenSearchNamespace = "http://a9.com/-/spec/opensearch/1.1/";

// The result views strings inside `list`, so the list must outlive it. Without a configured domain
// nothing is filtered out, and a missing key gives an empty result.
std::vector<std::string_view> other_instances(const Process::InstanceList& list,
                                              const std::optional<std::string>& own_domain) {
  std::vector<std::string_view> domains;
  const auto entries = list.find(std::string(Process::kInstancesKey));
  if (entries == list.end()) return domains;
  for (const Process::InstanceEntry& entry : entries->second)
    if (!own_domain || entry.second != *own_domain) domains.push_back(entry.second);
  return domains;
}

}  // namespace

Core::Task<std::string> redirect_to_instance(Http::Context& ctx) {
  const std::string referer = get_referer(ctx, "/", true);
  const std::vector<std::string_view> candidates = other_instances(ctx.services().instance_list(), CONFIG().domain);
  // With no instance listed and a switcher that does not exist yet, the visitor stays here.
  if (candidates.empty() && is_stand_in(Addresses::kInstanceSwitcherHost)) co_return Http::redirect(ctx, referer);
  std::string target = "https://";
  if (candidates.empty()) {
    target += Addresses::kInstanceSwitcherHost;
  } else {
    // The list is not empty here, so `size() - 1` cannot wrap round; three candidates give the
    // bounds 0 and 2.
    target += candidates[YtBackend::random_between(0, candidates.size() - 1)];
  }
  target += referer;
  co_return Http::redirect(ctx, target);
}

Core::Task<std::string> results(Http::Context& ctx) {
  const Web::QueryParams& query = ctx.request().query();
  std::optional<std::string_view> text = query.get("search_query");
  if (!text) text = query.get("q");
  // An empty "search_query" does not fall back to "q": "search_query=&q=cats" ends at "/search".
  if (!text || text->empty()) co_return Http::redirect(ctx, "/search");
  // Encoding keeps the text one parameter: "a&b" becomes "a%26b" and cannot start a second one.
  std::string target = "/search?q=" + Percent::form_encode(*text);
  if (const std::optional<std::string_view> page = query.get("page"); page && !page->empty())
    target.append("&page=").append(Percent::form_encode(*page));
  co_return Http::redirect(ctx, target);
}

Core::Task<std::string> opensearch(Http::Context& ctx) {
  ctx.response().set_content_type("application/opensearchdescription+xml");
  const std::string& base = ctx.services().public_base_url;
  Xml::Writer xml(Xml::WriterOptions{.indent = true, .declaration = true});
  xml.start_element("OpenSearchDescription");
  xml.attribute("xmlns", kOpenSearchNamespace);
  xml.element("ShortName", "Pavona");
  xml.element("LongName", "Pavona Search");
  xml.element("Description", "Search for videos, channels, and playlists on Pavona");
  xml.element("InputEncoding", "UTF-8");
  xml.start_element("Image");
  xml.attribute("width", "48");
  xml.attribute("height", "48");
  xml.attribute("type", "image/x-icon");
  xml.text(base + "/favicon.ico");
  xml.end_element();
  xml.start_element("Url");
  xml.attribute("type", "text/html");
  xml.attribute("method", "get");
  // "{searchTerms}" is the OpenSearch placeholder that the browser replaces with the typed text,
  // so it must stay unencoded.
  xml.attribute("template", base + "/search?q={searchTerms}");
  xml.end_element();
  co_return xml.finish();
}

}  // namespace Pavona::Frontend::Misc
