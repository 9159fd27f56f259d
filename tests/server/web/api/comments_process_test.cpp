// GET /api/v1/comments/:id from the server program in front of the fake platform: every
// recorded page of comments (first pages, further pages and reply threads), in JSON and in
// HTML form, with what each comment must show read from the recording itself; and the forum
// source over the hand-made forum answers of tests/fixtures/platform-handmade.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/server/web/api/handmade_server.hpp"
#include "tests/server/web/api/recorded_comments.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/platform_fixtures.hpp"

namespace {

using ApiTest::comment_page;
using ApiTest::RecordedComment;
using ApiTest::RecordedPage;
using boost::json::value;
using TestSupport::PlatformExchange;

using Json::dig;

// Gives an empty string both when the path leads nowhere and when it ends at something other than
// a string, so callers cannot tell the two apart. Tests that need a key to be absent compare `dig`
// with nullptr instead.
std::string text_at(const value& v, Json::Path path) {
  const value* found = dig(v, path);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

// Every recorded comment page, with the video its case is about.
std::vector<RecordedPage> recorded_pages() {
  // Goes through each case twice: the first pass finds the video's id, which every page built in
  // the second pass needs, wherever in the case the naming request stands. Once an id is found,
  // later requests no longer change it.
  const TestSupport::PlatformFixtures fixtures;
  std::vector<RecordedPage> pages;
  for (const std::string& name : fixtures.cases()) {
    const std::vector<PlatformExchange> exchanges = fixtures.exchanges(name);
    std::string video_id;
    for (const PlatformExchange& exchange : exchanges)
      if (exchange.request.path() == "/youtubei/v1/next" && video_id.empty())
        video_id = exchange.request.body_text("videoId");
    // Without a video id no /api/v1/comments/:id address can be formed, so the whole case is left
    // out.
    if (video_id.empty()) continue;
    for (const PlatformExchange& exchange : exchanges) {
      // Exchanges that are no comment page give nothing, and pages without comments are dropped,
      // so each page returned holds at least one comment to check.
      if (std::optional<RecordedPage> page = comment_page(exchange, video_id); page && !page->comments.empty())
        pages.push_back(std::move(*page));
    }
  }
  return pages;
}

// Cuts the four ASCII blanks from both ends, so "  a \n" becomes "a"; a no-break space stays. A
// text of blanks alone is emptied by the first loop, and the rest then returns "".
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// Whether `count` is what the page shows as `shown`, in whatever language the recording was
// made: a number alone ("1,234", "1 234") is the count itself; a number with a magnitude word
// ("1.2K", "1,2 Tsd.", "3万") is a count that begins with its digits and has more of them.
// No number shown is none.
bool shows(std::int64_t count, const std::string& shown) {
  // Grouping and decimal marks drop out here: "1,234" gives "1234" and "1.2K" gives "12".
  std::string digits;
  for (const char c : shown)
    if (c >= '0' && c <= '9') digits += c;
  // Leaving here also guarantees that `find_last_of` below finds a digit.
  if (digits.empty()) return count == 0;
  // What follows the last digit, blanks (no-break ones too) and points left out: a magnitude.
  std::string after = shown.substr(shown.find_last_of("0123456789") + 1);
  // The two no-break blanks take several bytes in UTF-8, so they are searched and erased as whole
  // sequences, not byte by byte. From " Tsd." this leaves "Tsd", still a magnitude; from a lone
  // trailing blank it leaves nothing.
  for (const std::string_view blank : {"\u00a0", "\u202f", " ", ".", ","}) {
    for (std::size_t at = after.find(blank); at != std::string::npos; at = after.find(blank))
      after.erase(at, blank.size());
  }
  const std::string written = std::to_string(count);
  if (after.empty()) return written == digits;
  // For 1234 shown as "1.2K" the digits are "12": "1234" is longer and begins with them, so it
  // passes. A count of 12 fails, because a magnitude word demands more digits than are shown.
  return written.size() > digits.size() && written.starts_with(digits);
}

// The words of a text that are no address: a link shows its target shortened (without scheme,
// cut with "…"), so only the words around links can be compared.
std::vector<std::string> plain_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Runs one step past the last character so that a final word without a blank after it is stored
  // too; the size test comes first, so `text[i]` is not read there.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '\n') {
      // Runs of blanks leave empty words, which are skipped, so differences in spacing do not
      // matter. A slash alone drops a word: "see site.org/a now" gives "see" and "now", and
      // "and/or" is lost as well, on both sides of a comparison.
      if (!word.empty() && word.find('/') == std::string::npos && word.find("\u2026") == std::string::npos &&
          word.find("://") == std::string::npos)
        words.push_back(word);
      word.clear();
    } else {
      word += text[i];
    }
  }
  return words;
}

class CommentRoutes : public ApiTest::HandmadeServer {
 protected:
  // The checks are EXPECTs because gtest's ASSERT macros need a function that returns void. After
  // a wrong status the body is therefore still parsed and the calling test goes on.
  static value ask_json(const std::string& target, int want_status = 200) {
    const HttpTest::Reply reply = server->ask("GET", target);
    EXPECT_EQ(reply.status, want_status) << target << "\n" << reply.body.substr(0, 400);
    EXPECT_EQ(reply.header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin").value_or(""), "*");
    try {
      return Json::parse(reply.body);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << reply.body.substr(0, 300);
      // A null value lets the caller continue after the failure has been recorded, instead of
      // ending the test with an exception.
      return value();
    }
  }

  // The token is encoded so that characters such as "=" or "&" in it cannot break up the query.
  // `extra` is appended as it stands, so it must begin with "&".
  static std::string page_target(const RecordedPage& page, const std::string& extra = "") {
    return "/api/v1/comments/" + page.video_id + "?continuation=" + Percent::form_encode(page.token) + extra;
  }
};

// Comments are matched by id here, not by position; their number and order are compared in the
// HTML test below.
TEST_F(CommentRoutes, EveryRecordedPageListsItsCommentsAsRecorded) {
  const std::vector<RecordedPage> pages = recorded_pages();
  if (pages.empty()) GTEST_SKIP() << "no recorded comment page in the recordings";
  bool saw_pinned = false, saw_heart = false, saw_replies = false;
  for (const RecordedPage& page : pages) {
    SCOPED_TRACE(page.video_id + " " + page.token.substr(0, 40));
    const value doc = ask_json(page_target(page));
    EXPECT_EQ(text_at(doc, {"videoId"}), page.video_id);
    EXPECT_EQ(text_at(doc, {"continuation"}), page.next_token);
    if (page.count_text) {
      std::string digits;
      for (char c : *page.count_text)
        if (c >= '0' && c <= '9') digits += c;
      ASSERT_NE(dig(doc, {"commentCount"}), nullptr);
      EXPECT_EQ(std::to_string(dig(doc, {"commentCount"})->as_int64()), digits);
    }
    // The map points into `doc`, which must stay alive and unchanged while the map is used. Should
    // an id come twice, the later comment wins.
    std::map<std::string, const value*> written;
    if (const value* comments = dig(doc, {"comments"}))
      for (const value& comment : comments->get_array()) written[text_at(comment, {"commentId"})] = &comment;
    for (const RecordedComment& recorded : page.comments) {
      SCOPED_TRACE(recorded.id);
      // Has to stop the test: `operator[]` below would insert a null pointer for an unknown id,
      // and that pointer would be dereferenced.
      ASSERT_TRUE(written.contains(recorded.id));
      const value& comment = *written[recorded.id];
      EXPECT_EQ(text_at(comment, {"author"}), recorded.author);
      // A text recorded in runs may hold links, whose visible form differs from their target, so
      // only the words around them are compared; other texts must match in full apart from outer
      // blanks.
      if (recorded.has_runs) {
        EXPECT_EQ(plain_words(text_at(comment, {"content"})), plain_words(recorded.text));
      } else {
        EXPECT_EQ(trimmed(text_at(comment, {"content"})), trimmed(recorded.text));
      }
      EXPECT_TRUE(shows(dig(comment, {"likeCount"})->as_int64(), recorded.like_text))
          << dig(comment, {"likeCount"})->as_int64() << " shown as " << recorded.like_text;
      EXPECT_EQ(dig(comment, {"isPinned"})->as_bool(), recorded.pinned);
      // The presence of the key is the answer itself: a comment without a heart must not carry
      // `creatorHeart` at all.
      EXPECT_EQ(dig(comment, {"creatorHeart"}) != nullptr, recorded.hearted);
      EXPECT_EQ(text_at(comment, {"replies", "continuation"}), recorded.replies_token);
      saw_pinned |= recorded.pinned;
      saw_heart |= recorded.hearted;
      saw_replies |= !recorded.replies_token.empty();
    }
  }
  // Whether pins, hearts and reply links were checked depends on the folder.
  if (!(saw_pinned || saw_heart || saw_replies))
    std::cout << "no recorded comment is pinned, hearted or answered: those went unchecked\n";
}

TEST_F(CommentRoutes, EveryRecordedPageRendersItsCommentsInHtml) {
  const std::vector<RecordedPage> pages = recorded_pages();
  if (pages.empty()) GTEST_SKIP() << "no recorded comment page in the recordings";
  for (const RecordedPage& page : pages) {
    SCOPED_TRACE(page.video_id + " " + page.token.substr(0, 40));
    const value doc = ask_json(page_target(page, "&format=html&thin_mode=true"));
    const std::string html = text_at(doc, {"contentHtml"});
    // The answer holds only a fragment, so it is wrapped to give the parser one complete document.
    const Xml::Document parsed = Xml::Document::parse_html("<html><body>" + html + "</body></html>");
    std::vector<std::string> authors;
    for (const Xml::Node& link : parsed.xpath_nodes("//p/b/a")) authors.push_back(link.text());
    // Stops on a mismatch because the loop below uses one index for both lists.
    ASSERT_EQ(authors.size(), page.comments.size());
    for (std::size_t i = 0; i < authors.size(); ++i) {
      // The link text may go on after the name, parted by a no-break space (bytes C2 A0), so it is
      // cut there. Without one, `find` gives npos and the whole text is kept.
      EXPECT_EQ(trimmed(authors[i].substr(0, authors[i].find("\xc2\xa0"))), page.comments[i].author);
    }
    EXPECT_EQ(parsed.xpath_string("count(//img[@class='creator-heart-background-hearted'])"),
              std::to_string(std::count_if(page.comments.begin(), page.comments.end(),
                                           [](const RecordedComment& c) { return c.hearted; })));
    // XPath's `string()` of no match is "", so a page without a "load more" link agrees with an
    // empty `next_token`.
    EXPECT_EQ(parsed.xpath_string("string(//a[@data-load-more]/@data-continuation)"), page.next_token);
    // Thin mode: no avatar is loaded.
    EXPECT_EQ(parsed.xpath_string("count(//div[contains(@class,'channel-profile')]/img[@src!=''])"), "0");
  }
}

TEST_F(CommentRoutes, SourcesAndFailures) {
  // Source names are case-sensitive: "Reddit" is refused with 400, while "reddit" further down is
  // accepted and fails only for want of a thread.
  const value unknown = ask_json("/api/v1/comments/dQw4w9WgXcQ?source=Reddit", 400);
  EXPECT_EQ(text_at(unknown, {"error"}), "Unknown comment source");
  // The fake platform knows no such token and answers 404: the platform client's refusal, 500.
  const value refused = ask_json("/api/v1/comments/dQw4w9WgXcQ?continuation=unknownToken", 500);
  EXPECT_EQ(text_at(refused, {"error"}), "Error: non 200 status code. Youtube API returned status code 404.");
  const value none = ask_json("/api/v1/comments/noThreadVid?source=reddit", 404);
  EXPECT_EQ(text_at(none, {"error"}), "No reddit threads found");
}

TEST_F(CommentRoutes, TheForumSourceAnswersTheThreadInJsonAndHtml) {
  const value thread = ask_json("/api/v1/comments/handmadeV01?source=reddit");
  // A Boost.JSON object keeps the order in which its members came, so this vector checks the order
  // of the keys as well as their names.
  std::vector<std::string> keys;
  for (const auto& member : thread.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"author", "score", "subreddit", "num_comments", "id", "permalink", "title",
                                            "comments"}));
  EXPECT_EQ(text_at(thread, {"id"}), "hm0001");
  EXPECT_EQ(text_at(thread, {"comments", 0, "data", "author"}), "forum_ann");
  EXPECT_EQ(text_at(thread, {"comments", 0, "data", "replies", "data", "children", 0, "data", "replies"}), "");

  const value html_form = ask_json("/api/v1/comments/handmadeV01?source=reddit&format=html");
  EXPECT_EQ(text_at(html_form, {"title"}), text_at(thread, {"title"}));
  const std::string html = text_at(html_form, {"contentHtml"});
  const Xml::Document parsed = Xml::Document::parse_html(html);
  EXPECT_EQ(parsed.xpath_string("count(//script)"), "0");
  EXPECT_EQ(parsed.xpath_string("string(//a[.='a video']/@href)"), "/watch?v=dQw4w9WgXcQ");
  EXPECT_EQ(parsed.xpath_string("string(//a[.='the rules']/@href)"), "https://www.reddit.com/r/videos/wiki/rules");
  // The time 1:30 in the text becomes a jump to 60 + 30 = 90 seconds.
  EXPECT_EQ(parsed.xpath_string("string(//a[.='1:30']/@onclick)"), "player.currentTime(90)");
}

constexpr const char* kHandmadeChannel = "UCnimbrelHandmade0000001";
constexpr const char* kHandmadePost = "UgkxHandmadePost02";

TEST_F(CommentRoutes, ThePostsOfAChannelAndOnePostComeInHtmlOnRequest) {
  const std::string community = std::string("/api/v1/channels/") + kHandmadeChannel + "/community";
  const value doc = ask_json(community);
  EXPECT_EQ(text_at(doc, {"comments", 0, "commentId"}), kHandmadePost);
  EXPECT_EQ(dig(doc, {"contentHtml"}), nullptr);

  for (const std::string& target :
       {community + "?format=html",
        std::string("/api/v1/post/") + kHandmadePost + "?ucid=" + kHandmadeChannel + "&format=html&thin_mode=true"}) {
    SCOPED_TRACE(target);
    const value html_form = ask_json(target);
    ASSERT_TRUE(html_form.is_object());
    // The HTML form replaces the list of posts: `contentHtml` must be the only member.
    EXPECT_EQ(html_form.as_object().size(), 1u);
    const Xml::Document parsed =
        Xml::Document::parse_html("<html><body>" + text_at(html_form, {"contentHtml"}) + "</body></html>");
    // Parsing undoes the escaping, so the expected name holds plain angle brackets. Written
    // unescaped, "<Channel>" would have been read as a tag and be missing from the text.
    EXPECT_EQ(parsed.xpath_string("string(//p/b/a)"), "Handmade <Channel>");
    EXPECT_EQ(parsed.xpath_string("string(//p[@style='white-space:pre-wrap'])"), "A hand-made post & <its> text");
    EXPECT_EQ(parsed.xpath_string("string(//a[@rel='noreferrer noopener']/@href)"),
              std::string("https://www.youtube.com/channel/") + kHandmadeChannel + "/community?lb=" + kHandmadePost);
  }
  const value thin = ask_json(std::string("/api/v1/post/") + kHandmadePost + "?ucid=" + kHandmadeChannel +
                              "&format=html&thin_mode=true");
  EXPECT_EQ(text_at(thin, {"contentHtml"}).find("/ggpht/handmade"), std::string::npos);
}

TEST_F(CommentRoutes, APostsCommentsComePageByPage) {
  const std::string base = std::string("/api/v1/post/") + kHandmadePost + "/comments?ucid=" + kHandmadeChannel;
  const value first = ask_json(base);
  EXPECT_EQ(text_at(first, {"postId"}), kHandmadePost);
  EXPECT_EQ(dig(first, {"commentCount"})->as_int64(), 2);
  EXPECT_EQ(text_at(first, {"comments", 0, "author"}), "@first_reader");
  // The JSON form carries the markup characters as they are; the HTML form checked below must
  // escape them.
  EXPECT_EQ(text_at(first, {"comments", 0, "content"}), "First <b>comment</b> on the post");
  const std::string next = text_at(first, {"continuation"});
  EXPECT_EQ(next, "handmadePostCommentsPage2");

  const value second = ask_json(base + "&continuation=" + Percent::form_encode(next));
  EXPECT_EQ(text_at(second, {"comments", 0, "author"}), "@second_reader");
  // Uses `dig` because the last page must leave the key out, which `text_at` could not tell from
  // an empty token.
  EXPECT_EQ(dig(second, {"continuation"}), nullptr);

  const value html_form = ask_json(base + "&format=html");
  EXPECT_EQ(dig(html_form, {"commentCount"})->as_int64(), 2);
  // Searches the raw string rather than a parsed document, since parsing would turn the entities
  // back into brackets and hide whether they were escaped.
  EXPECT_NE(text_at(html_form, {"contentHtml"}).find("First &lt;b&gt;comment&lt;/b&gt; on the post"),
            std::string::npos);

  // Without a channel and a continuation there is nothing to ask: the request's fault, a JSON
  // error, not an empty 200.
  const value missing = ask_json(std::string("/api/v1/post/") + kHandmadePost + "/comments", 400);
  EXPECT_EQ(text_at(missing, {"error"}), "Missing query parameter: ucid");
}

}  // namespace
