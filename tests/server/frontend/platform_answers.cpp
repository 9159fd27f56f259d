/*
 * Writes made-up platform answers to disk as recorded exchanges, a request together with its
 * response. The search and hashtag writers share one pair of results, a video and a channel, and
 * differ in the request they describe and in the layers wrapped around that pair. Both end in the
 * same helper, which stores the exchange as 01.json in a folder named by the caller.
 */
#include "tests/server/frontend/platform_answers.hpp"

#include "server/search/hashtag.hpp"

#include <boost/json.hpp>

#include <fstream>

namespace PageTest {
namespace {

using boost::json::value;

// For "12 videos" this gives {"runs":[{"text":"12 videos"}]}. Boost.JSON turns braces that hold
// only string-led pairs into an object, so the list is spelled out as an array.
value runs(const std::string& text) { return {{"runs", boost::json::array{{{"text", text}}}}}; }

boost::json::array entries(const std::string& text) {
  // The byline links to the same channel id as the channel result below, so the two results belong
  // together.
  value byline = {{"runs", boost::json::array{{{"text", text},
                                               {"navigationEndpoint",
                                                {{"browseEndpoint", {{"browseId", kAnswerChannelId}}}}}}}}};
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
                     {"descriptionSnippet", runs(text)},
                     {"videoCountText", runs("12 videos")},
                     {"subscriberCountText", {{"simpleText", "1.2K subscribers"}}}}}};
  return {video, channel};
}

// The file name is fixed, so a second exchange written to the same folder replaces the first. The
// request body is stored as nested JSON, but the answer is serialised first and stored as a
// string, so a reader has to parse it a second time.
void write_exchange(const std::filesystem::path& folder, const std::string& path, value request_body,
                    const value& answer) {
  std::filesystem::create_directories(folder);
  value exchange = {
      {"note", "Written by the test, not the platform's own words."},
      {"request",
       {{"method", "POST"}, {"url", "https://www.youtube.com" + path + "?prettyPrint=false"}, {"body", request_body}}},
      {"response",
       {{"status", 200},
        {"headers", {{"content-type", "application/json; charset=UTF-8"}}},
        {"body", boost::json::serialize(answer)}}}};
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(folder / "01.json") << boost::json::serialize(exchange);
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
  // The continuation comes from the server's own generator, so it follows any change to that
  // format. The results sit in an append action here, not in the sections of a search page.
  write_exchange(folder / name, "/youtubei/v1/browse",
                 {{"context", boost::json::object{}},
                  {"continuation", Pavona::Hashtag::generate_continuation(hashtag, 0)}},
                 {{"onResponseReceivedActions",
                   boost::json::array{
                       {{"appendContinuationItemsAction", {{"continuationItems", entries(text)}}}}}}});
}

}  // namespace PageTest
