#include "server/content/channels/community.hpp"

#include "lib/json/lookup.hpp"
#include "server/base/core/blocking.hpp"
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

// The document of a page's answer, written on the blocking pool: reading the posts and writing
// them takes milliseconds for a long page. The job owns the answer and the texts it reads, and
// frees the answer there; the document comes back to the loop when the awaiting coroutine
// resumes. What the reading raises is raised there.
Core::Task<std::string> document_off_loop(boost::json::object answer, std::string ucid, std::string locale,
                                          std::string public_base, bool continuation, bool single_post) {
  auto write = [answer = std::move(answer), ucid = std::move(ucid), locale = std::move(locale),
                public_base = std::move(public_base), continuation, single_post] {
    const boost::json::array items = continuation ? continuation_items(answer) : raw_items(answer);
    return extract_channel_community(items, ucid, locale, public_base, single_post);
  };
  std::string document = co_await Core::run_blocking(std::move(write));
  co_return document;
}

}  // namespace

Core::Task<std::string> fetch_channel_community(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                std::optional<std::string> cursor, std::string locale,
                                                std::string public_base) {
  boost::json::object answer;
  if (cursor) {
    if (cursor->size() > kMaxCommunityToken) throw std::length_error("Community cursor too long");
    answer = co_await YoutubeAPI::browse(platform, community_continuation_token(ucid, *cursor));
  } else {
    answer = co_await YoutubeAPI::browse(platform, ucid, std::string(kPostsParams));
  }
  const bool continuation = cursor.has_value();
  // Named before the co_await: g++ 12 destroys a temporary made inside one twice.
  Core::Task<std::string> writing = document_off_loop(std::move(answer), std::move(ucid), std::move(locale),
                                                      std::move(public_base), continuation, false);
  std::string document = co_await std::move(writing);
  co_return document;
}

Core::Task<std::string> fetch_channel_community_post(YtBackend::YoutubeConnectionPool& platform, std::string ucid,
                                                     std::string post_id, std::string locale, std::string public_base) {
  boost::json::object answer =
      co_await YoutubeAPI::browse(platform, "FEpost_detail", community_post_params(ucid, post_id));
  Core::Task<std::string> writing =
      document_off_loop(std::move(answer), std::move(ucid), std::move(locale), std::move(public_base), false, true);
  std::string document = co_await std::move(writing);
  co_return document;
}

}  // namespace Pavona
