/*
 * Builds exchanges by hand, each a request and the answer it should get, and saves them as JSON
 * files that the fake platform can serve like recordings. The search and hashtag writers both put
 * the entries made from one text into the nesting of their own endpoint, then hand request and
 * answer to a shared writer. Pictures take a second path through the fixtures' own exchange type,
 * because their body is PNG data and not JSON text. Each writer makes its case folder itself, so a
 * caller needs only a root folder and must have written everything before the platform reads it.
 */
#include "tests/server/pages/search/platform_answers.hpp"

#include "server/content/search/hashtag.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/solid_picture.hpp"

#include <boost/json.hpp>

#include <fstream>

namespace PageTest {
namespace {

using boost::json::value;

value runs(const std::string& text) { return {{"runs", boost::json::array{{{"text", text}}}}}; }

// The same text goes into title, byline and description, so a test can look for it wherever a page
// prints an entry. The video comes before the channel, and tests compare card ids in that order.
boost::json::array entries(const std::string& text) {
  value byline = {
      {"runs", boost::json::array{
                   {{"text", text}, {"navigationEndpoint", {{"browseEndpoint", {{"browseId", kAnswerChannelId}}}}}}}}};
  value video = {{"videoRenderer",
                  {{"videoId", kAnswerVideoId},
                   {"title", runs(text)},
                   {"longBylineText", byline},
                   {"ownerText", byline},
                   {"descriptionSnippet", runs(text)},
                   {"publishedTimeText", {{"simpleText", "2 days ago"}}},
                   {"lengthText", {{"simpleText", "1:02"}}},
                   {"viewCountText", {{"simpleText", "1,234 views"}}}}}};
  value channel = {{"channelRenderer",
                    {{"channelId", kAnswerChannelId},
                     {"title", {{"simpleText", text}}},
                     {"thumbnail", {{"thumbnails", boost::json::array{{{"url", "//yt3.ggpht.com/avatar=s88-c-k"}}}}}},
                     {"descriptionSnippet", runs(text)},
                     {"videoCountText", runs("12 videos")},
                     {"subscriberCountText", {{"simpleText", "1.2K subscribers"}}}}}};
  return {video, channel};
}

void write_file(const std::filesystem::path& folder, const std::string& file, value request,
                const std::string& content_type, const std::string& body) {
  std::filesystem::create_directories(folder);
  // The answer's body is stored as a string, so a JSON answer ends up serialized twice: once by
  // the caller and once here as part of the whole exchange.
  value exchange = {{"note", "Written by the test, not the platform's own words."},
                    {"request", std::move(request)},
                    {"response", {{"status", 200}, {"headers", {{"content-type", content_type}}}, {"body", body}}}};
  std::ofstream(folder / file) << boost::json::serialize(exchange);
}

void write_exchange(const std::filesystem::path& folder, const std::string& path, value request_body,
                    const value& answer) {
  write_file(
      folder, "01.json",
      {{"method", "POST"}, {"url", "https://www.youtube.com" + path + "?prettyPrint=false"}, {"body", request_body}},
      "application/json; charset=UTF-8", boost::json::serialize(answer));
}

// A picture of one colour at `url`, in place of a thumbnail or an avatar.
void write_picture(const std::filesystem::path& folder, const std::string& file, const std::string& url, int width,
                   int height, std::uint32_t colour) {
  // An existing folder is no error here, which matters because the two pictures of one case go
  // into the same folder.
  std::filesystem::create_directories(folder);
  TestSupport::PlatformExchange exchange;
  exchange.request = {"GET", url, nullptr};
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "image/png"}};
  exchange.response.body = TestSupport::solid_png(width, height, colour);
  TestSupport::PlatformFixtures::write_exchange(folder / file, exchange);
}

}  // namespace

void write_search_answer(const std::filesystem::path& folder, const std::string& name, const std::string& query,
                         const std::string& text) {
  value sections = boost::json::array{{{"itemSectionRenderer", {{"contents", entries(text)}}}}};
  write_exchange(folder / name, "/youtubei/v1/search", {{"context", boost::json::object{}}, {"query", query}},
                 {{"contents",
                   {{"twoColumnSearchResultsRenderer",
                     {{"primaryContents", {{"sectionListRenderer", {{"contents", sections}}}}}}}}}});
}

void write_hashtag_answer(const std::filesystem::path& folder, const std::string& name, const std::string& hashtag,
                          const std::string& text) {
  // The token comes from the server's own generator with offset 0, so the recorded request carries
  // the same continuation as the server's request for the first page.
  write_exchange(
      folder / name, "/youtubei/v1/browse",
      {{"context", boost::json::object{}}, {"continuation", Pavona::Hashtag::generate_continuation(hashtag, 0)}},
      {{"onResponseReceivedActions",
        boost::json::array{{{"appendContinuationItemsAction", {{"continuationItems", entries(text)}}}}}}});
}

void write_picture_answers(const std::filesystem::path& folder, const std::string& name) {
  // The channel entry names its avatar with s88, but the picture is recorded under s176, in the
  // matching size of 176 by 176.
  write_picture(folder / name, "01.json", std::string{"https://i.ytimg.com/vi/"} + kAnswerVideoId + "/mqdefault.jpg",
                320, 180, 0x4a7bbd);
  write_picture(folder / name, "02.json", "https://yt3.ggpht.com/avatar=s176-c-k", 176, 176, 0xbd7b4a);
}

}  // namespace PageTest
