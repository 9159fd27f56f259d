/*
 * Turns the platform's recordings into pages of comments for the tests, and writes a page back as
 * the answer for another video. One scan of the fixtures pairs each usable answer with the
 * continuation token it answers; nothing is cached, so each call that needs pages scans again. The
 * tokens are dropped for a plain list of pages and used to match a page of threads with its
 * replies. Avatars and names are collected by walking the whole JSON, so no fixed path into an
 * answer is assumed.
 */
#include "tests/server/pages/watch/recorded_comments.hpp"

#include "server/content/comments/comment_tokens.hpp"
#include "tests/support/platform_fixtures.hpp"

#include <boost/json.hpp>

#include <fstream>
#include <utility>

namespace VideoPagesTest {

namespace {

namespace json = boost::json;

void avatars_of(const json::value& v, std::vector<std::string>& out) {
  if (v.is_string()) {
    const std::string_view text = v.get_string();
    const std::size_t host = text.find("ggpht.com/");
    if (host != std::string_view::npos) out.emplace_back(text.substr(host + 9, text.find('?') - host - 9));
  } else if (v.is_object()) {
    for (const auto& member : v.get_object()) avatars_of(member.value(), out);
  } else if (v.is_array()) {
    for (const json::value& element : v.get_array()) avatars_of(element, out);
  }
}

void names_of(const json::value& v, std::vector<std::string>& out) {
  if (v.is_object()) {
    const json::object& object = v.get_object();
    // An object's own name is taken before its members are walked, so an outer name precedes the
    // nested ones.
    if (const json::value* author = object.if_contains("displayName"); author && author->is_string())
      out.emplace_back(author->get_string());
    for (const auto& member : object) names_of(member.value(), out);
  } else if (v.is_array()) {
    for (const json::value& element : v.get_array()) names_of(element, out);
  }
}

}  // namespace

std::vector<std::string> avatar_paths(const std::string& body) {
  std::vector<std::string> avatars;
  avatars_of(json::parse(body), avatars);
  return avatars;
}

namespace {

// Every recorded answer that holds comments, with the token it answers, in recording order.
std::vector<std::pair<std::string, RecordedComments>> answered_comments() {
  std::vector<std::pair<std::string, RecordedComments>> pages;
  const TestSupport::PlatformFixtures fixtures;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() != "/youtubei/v1/next" || exchange.response.status != 200) continue;
      std::string token = exchange.request.body_text("continuation");
      if (token.empty()) continue;
      // A plain text search spares parsing the answers that hold no comments.
      if (exchange.response.body.find("commentEntityPayload") == std::string::npos) continue;
      const json::value answer = json::parse(exchange.response.body);
      std::vector<std::string> names;
      names_of(answer, names);
      std::vector<std::string> avatars;
      avatars_of(answer, avatars);
      // names.front() needs at least one name, so a page without any is left out.
      if (!names.empty())
        pages.emplace_back(std::move(token), RecordedComments{exchange.response.body, names.front(), avatars});
    }
  }
  return pages;
}

}  // namespace

std::vector<RecordedComments> recorded_comment_pages() {
  std::vector<RecordedComments> pages;
  for (auto& [token, page] : answered_comments()) pages.push_back(std::move(page));
  return pages;
}

std::optional<RecordedThread> recorded_thread() {
  // A page of threads names the tokens of its threads' replies; an answer of replies holds no
  // thread.
  const std::vector<std::pair<std::string, RecordedComments>> answered = answered_comments();
  for (const auto& [page_token, page] : answered) {
    if (page.body.find("commentThreadRenderer") == std::string::npos) continue;
    for (const auto& [token, replies] : answered) {
      // This also keeps a page of threads from being paired with itself.
      if (replies.body.find("commentThreadRenderer") != std::string::npos) continue;
      // The quotes make the token match as a whole JSON string, not as the beginning of a longer
      // token.
      if (page.body.find('"' + token + '"') != std::string::npos) return RecordedThread{page, token, replies};
    }
  }
  return std::nullopt;
}

void write_comments_answer(const std::filesystem::path& folder, const std::string& video_id, const std::string& body) {
  std::filesystem::create_directories(folder / "comments-watch");
  TestSupport::PlatformExchange exchange;
  // The token is made for `video_id` by the server's own function, while the body stays as
  // recorded.
  exchange.request = {
      "POST",
      "https://www.youtube.com/youtubei/v1/next?prettyPrint=false",
      {{"context", json::object{}}, {"continuation", Pavona::Comments::produce_continuation(video_id, "", "top")}}};
  exchange.response.status = 200;
  exchange.response.headers = {{"content-type", "application/json; charset=UTF-8"}};
  exchange.response.body = body;
  TestSupport::PlatformFixtures::write_exchange(folder / "comments-watch" / "01.json", exchange);
}

}  // namespace VideoPagesTest
