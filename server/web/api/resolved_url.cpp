/*
 * Flattens the resolver's nested answer into one ResolvedUrl and writes that back out as JSON.
 * Reading goes from the endpoint to the target inside it, copies the plain ids, and only then
 * derives the channel and post ids, since these depend on the browse id and params already read.
 * Writing needs nothing but the finished struct.
 */
#include "server/web/api/resolved_url.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/quillon/any.hpp"
#include "lib/quillon/token.hpp"
#include "server/base/text/text_errors.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <limits>

namespace Pavona::Routes::API {

namespace {

std::optional<std::string> text_member(const boost::json::value& target, std::string_view key) {
  const boost::json::value* value = Json::find(target, key);
  if (!value) return std::nullopt;
  return std::string(Json::as_string(*value));
}

std::string page_type_of(const boost::json::value& endpoint) {
  const boost::json::value* type = Json::dig(endpoint, {"commandMetadata", "webCommandMetadata", "webPageType"});
  return type ? std::string(Json::as_string(*type)) : std::string();
}

}  // namespace

ResolvedUrl read_resolved_url(const boost::json::object& answer) {
  const boost::json::value* found = answer.if_contains("endpoint");
  if (!found) throw Json::MissingMember("endpoint");
  const boost::json::value& endpoint = *found;

  ResolvedUrl resolved;
  // The page type belongs to the endpoint, not to the target chosen below, so it is read before
  // the search moves inwards.
  resolved.page_type = page_type_of(endpoint);
  const boost::json::value* target = Json::find(endpoint, "watchEndpoint");
  if (!target) target = Json::find(endpoint, "browseEndpoint");
  if (!target) target = &endpoint;

  resolved.params = text_member(*target, "params");
  resolved.browse_id = text_member(*target, "browseId");
  resolved.video_id = text_member(*target, "videoId");
  resolved.playlist_id = text_member(*target, "playlistId");
  if (const boost::json::value* start = Json::find(*target, "startTimeSeconds")) {
    const std::int64_t seconds = Json::as_int64(*start);
    // The range is checked on the 64-bit value because the narrowing cast would silently change a
    // number that does not fit: 2147483647 passes, 2147483648 throws.
    if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max())
      throw ArithmeticOverflow();
    resolved.start_time_seconds = static_cast<std::int32_t>(seconds);
  }

  // An absent browse id compares unequal here, so an answer without one skips both branches and
  // leaves ucid and post_id empty. "UCabc" fails this test and is copied to ucid by the next.
  if (resolved.browse_id == "FEpost_detail") {
    if (!resolved.params) throw Json::MissingMember("params");
    const Quillon::Any post = Quillon::decode_token(*resolved.params);
    const Quillon::Any& ids = post["56:0:embedded"];
    resolved.ucid = ids["2:0:string"].as_string();
    resolved.post_id = ids["3:1:string"].as_string();
  } else if (resolved.browse_id && resolved.browse_id->starts_with("UC")) {
    resolved.ucid = resolved.browse_id;
  }
  return resolved;
}

bool unknown_page(const ResolvedUrl& resolved) { return resolved.page_type == "WEB_PAGE_TYPE_UNKNOWN"; }

std::string resolved_url_json(const ResolvedUrl& resolved) {
  std::string body;
  Json::Builder json(body);
  {
    // The object is closed when this guard leaves its block, so the block must end before body is
    // returned.
    auto object = json.object();
    auto optional = [&](std::string_view key, const auto& value) {
      if (value) json.field(key, *value);
    };
    optional("browseId", resolved.browse_id);
    optional("ucid", resolved.ucid);
    optional("videoId", resolved.video_id);
    optional("playlistId", resolved.playlist_id);
    optional("startTimeSeconds", resolved.start_time_seconds);
    optional("postId", resolved.post_id);
    json.field("params", resolved.params);
    json.field("pageType", resolved.page_type);
  }
  return body;
}

}  // namespace Pavona::Routes::API
