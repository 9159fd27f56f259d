#include "server/content/channels/community.hpp"

#include "lib/json/lookup.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/content/channels/community_cursor.hpp"
#include "server/content/channels/community_document.hpp"
#include "server/platform/extractors/extract_items.hpp"
#include "server/platform/yt_backend/endpoints.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <stdexcept>
#include <utility>

namespace Pavona {

namespace {

using boost::json::value;

// {field 2 "posts", field 110 {1 {9 {}}}}: the posts tab.
constexpr std::string_view kPostsParams = "EgVwb3N0c_IGBAoCSgA%3D";

boost::json::array raw_items(const boost::json::object& answer) {
  boost::json::array items;
  extract_items(answer, [&](const value& entry) { items.push_back(entry); });
  return items;
}

boost::json::array continuation_items(const boost::json::object& answer) {
  const value* contents = answer.if_contains("continuationContents");
  const value* section =
      contents && contents->is_object() ? contents->get_object().if_contains("itemSectionContinuation") : nullptr;
  if (!section || !(section->is_object() || section->is_array())) {
    throw InfoException("Can't extract community data");
  }
  const value* items = Json::find(*section, "contents");
  if (!items) throw InfoException("Can't extract community data");
  return Json::as_array(*items);
}

}  // namespace

Core::Task<std::string> fetch_channel_community(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                std::optional<std::string> cursor, std::string locale,
                                                std::string public_base) {
  boost::json::array items;
  if (cursor) {
    if (cursor->size() > kMaxCommunityToken) throw std::length_error("Community cursor too long");
    const boost::json::object answer =
        co_await YoutubeAPI::browse(platform, community_continuation_token(ucid, *cursor));
    items = continuation_items(answer);
  } else {
    const boost::json::object answer = co_await YoutubeAPI::browse(platform, ucid, std::string(kPostsParams));
    items = raw_items(answer);
  }
  co_return extract_channel_community(items, ucid, locale, public_base);
}

Core::Task<std::string> fetch_channel_community_post(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                     std::string post_id, std::string locale, std::string public_base) {
  const boost::json::object answer =
      co_await YoutubeAPI::browse(platform, "FEpost_detail", community_post_params(ucid, post_id));
  co_return extract_channel_community(raw_items(answer), ucid, locale, public_base, true);
}

}  // namespace Pavona
