// The feeds of the server program on its PostgreSQL database, in front of the fake platform
// (the recordings, and copies of the recorded channel feeds under the address the server asks
// for them): subscribing and unsubscribing, the subscription manager with its OPML and JSON
// exports (read back by opmlparser and libxml2), the subscription feed once the feed job has
// run, with its notifications shown once, the popular feed of the popular job, trending from
// the recorded browse answer, the playlists and history pages, the Atom feeds read by
// feedparser, and the feed hub's callback: its verification and signed deliveries.
#include "tests/server/pages/feeds/feeds_site.hpp"

#include "lib/percent/percent.hpp"
#include "server/content/users/feed_hub_signing.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/server/pages/atom/hub_signatures.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/process/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using FeedsTest::page;
using FeedsTest::session_of;

// Callback tokens are signed with it and the feed hub's secret is derived from it, so if it
// differs from the configured key, the callback tests' accepted cases are refused.
const std::string kKey = "e2e-signing-key";  // the key of StartupTest::config_text

// An attribute node gives its value and an element its text with entities decoded, so "&amp;" in
// the page compares as "&". No match gives an empty list, which makes the comparison in the test
// fail instead of throwing.
std::vector<std::string> strings(const Xml::Document& doc, const std::string& xpath) {
  std::vector<std::string> out;
  for (const Xml::Node& node : doc.xpath_nodes(xpath)) out.push_back(node.text());
  return out;
}

// The video ids of the cards of a grid, in order: "/watch?v=<id>" links of the titles.
std::vector<std::string> card_ids(const Xml::Document& doc, const std::string& grid) {
  // Each title link must contain "v=", and the id is taken to the end of the link. For
  // "/watch?v=abc", "v=" is at 7, so the text from 9 on, "abc", is kept. A parameter after the id
  // would become part of it.
  std::vector<std::string> ids;
  for (const std::string& href : strings(doc, grid + "//div[@class='video-card-row']/a/@href"))
    ids.push_back(href.substr(href.find("v=") + 2));
  return ids;
}

// Polls `probe` every half second until it holds or `limit` passes.
template <class Probe>
bool eventually(Probe probe, std::chrono::seconds limit) {
  // The steady clock is not moved by changes to the system time, so the limit holds while the
  // machine's clock is being set.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // One last probe after the limit catches a condition that came true during the final sleep. The
  // probe can thus run many times, so one that changes the server's state must allow for that.
  // Time spent inside a probe is not cut short by the limit.
  return probe();
}

// The feed readers of npm over the documents: read_feeds.js's JSON.
json::value read_with_npm(const std::string& kind, const std::vector<std::string>& documents) {
  // The process id keeps test processes running side by side out of each other's folder. Calls
  // within one process reuse the name, which works because each call removes the folder before it
  // returns.
  const fs::path folder = fs::temp_directory_path() / ("feeds-read-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::vector<std::string> args = {"node", NIMBREL_READ_FEEDS_SCRIPT, kind};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const fs::path file = folder / ("document-" + std::to_string(i) + ".xml");
    // The temporary stream is closed at the end of this statement, so the document is completely
    // written before the reader starts. Binary mode keeps the bytes as the server sent them.
    std::ofstream(file, std::ios::binary) << documents[i];
    args.push_back(file.string());
  }
  TestSupport::ChildProcess::Options options;
  // Node looks in NODE_PATH for modules that it does not find next to the script.
  options.environment = {{"NODE_PATH", NIMBREL_NODE_MODULES}};
  TestSupport::ChildProcess reader(args, options);
  const int status = reader.wait(std::chrono::seconds(60));
  // Removed before the status is looked at, so that a failed read leaves no documents behind
  // either.
  fs::remove_all(folder);
  // An ASSERT cannot be used in a function that returns a value. The failure is recorded here and
  // a JSON null is returned. Callers check is_object() or is_array() first where they want to stop
  // there, since at() on a null throws.
  EXPECT_EQ(status, 0) << reader.err();
  if (status != 0) return nullptr;
  return json::parse(reader.out());
}

using HubTest::hmac_sha1_hex;

// Wall-clock time is needed here, not the steady clock: the server compares the time in a callback
// token with its own clock.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Gives "v1:<time>:0a1b2c3d:<hex digest>". The digest covers the time and the fixed middle part
// but not the "v1:" prefix: for the time 1700000000 the signed text is "1700000000:0a1b2c3d".
// Passing an earlier time gives a correctly signed but old token, which the expiry case needs.
std::string callback_token(std::int64_t time) {
  const std::string signed_text = std::to_string(time) + ":0a1b2c3d";
  return "v1:" + signed_text + ":" + hmac_sha1_hex(kKey, signed_text);
}

// All tests of this fixture share one server and one database, and nothing is rolled back between
// them. Each test therefore adds accounts under e-mail addresses of its own. Channels, videos and
// playlists that one test stores stay visible to those that run after it.
class FeedPages : public testing::Test {
 protected:
  // Runs once before the first test of the suite. GoogleTest makes a new fixture object for each
  // test, so the site has to live in a static member to be shared.
  static void SetUpTestSuite() { shared_site = new FeedsTest::Site(); }
  static void TearDownTestSuite() {
    delete shared_site;
    // With --gtest_repeat the suite is set up again in the same process, so the pointer does not
    // keep the address of the deleted site in between.
    shared_site = nullptr;
  }
  static FeedsTest::Site& site() { return *shared_site; }

  // POST /subscription_ajax for `email`'s session with its form token.
  static HttpTest::Reply subscription_ajax(const std::string& email, const std::string& query) {
    // The token is fetched for the same session that sends the POST. It is encoded because the
    // body is a form, where characters such as "+" or "=" would otherwise be read differently. The
    // action and its arguments travel in the query, not in the body.
    const std::string token = site().form_token(session_of(email));
    return site().post("/subscription_ajax?" + query, "csrf_token=" + Percent::form_encode(token), session_of(email));
  }
  static std::string subscriptions_of(const std::string& email) {
    // The ids are joined by commas in the array's own order. An account without subscriptions
    // gives "", so a missing account gets a text of its own and cannot pass for an empty list.
    const std::vector<std::string> rows =
        site().texts("SELECT array_to_string(subscriptions, ',') FROM users WHERE email = $1", email);
    return rows.empty() ? "(no account)" : rows.front();
  }

  static inline FeedsTest::Site* shared_site = nullptr;
};

// --- subscribing ---------------------------------------------------------------------------------

TEST_F(FeedPages, SubscribingAndUnsubscribingInBothReplyModes) {
  const std::optional<FeedsTest::RecordedChannel> channel = FeedsTest::recorded_channel();
  if (!channel) GTEST_SKIP() << "the recordings hold no channel feed";
  // Subscribing to a channel the server has not stored makes it fetch the channel from the
  // platform, so the feed recording alone is not enough for this test.
  if (!channel->page_recorded) GTEST_SKIP() << "no channel has both its feed and its videos page recorded";
  const std::string email = "subscriber@example.com";
  site().add_user(email);

  // JSON mode: the channel is fetched from the platform and stored, then subscribed.
  const HttpTest::Reply json_reply =
      subscription_ajax(email, "action=create_subscription_to_channel&c=" + channel->ucid + "&redirect=false");
  ASSERT_EQ(json_reply.status, 200) << json_reply.body;
  EXPECT_EQ(json_reply.body, "{}");
  EXPECT_EQ(json_reply.header("Content-Type"), "application/json");
  EXPECT_EQ(subscriptions_of(email), channel->ucid);
  EXPECT_EQ(site().texts("SELECT author FROM channels WHERE id = $1", channel->ucid),
            std::vector<std::string>{channel->name});

  // Subscribing again changes nothing and asks the platform nothing.
  const std::size_t asked = site().platform().requests().size();
  // Without a redirect parameter the endpoint answers in redirect mode, hence 302 here and 200
  // with "{}" above.
  EXPECT_EQ(subscription_ajax(email, "action=create_subscription_to_channel&c=" + channel->ucid).status, 302);
  EXPECT_EQ(subscriptions_of(email), channel->ucid);
  EXPECT_EQ(site().platform().requests().size(), asked);

  // Redirect mode goes back to the referer.
  const HttpTest::Reply removed =
      subscription_ajax(email, "action=remove_subscriptions&c=" + channel->ucid + "&referer=%2Fsubscription_manager");
  EXPECT_EQ(removed.status, 302);
  EXPECT_EQ(removed.header("Location"), "/subscription_manager");
  // The empty text means that the account is still there with no subscriptions left; a lost
  // account would read "(no account)".
  EXPECT_EQ(subscriptions_of(email), "");
}

TEST_F(FeedPages, RefusedSubscriptionChanges) {
  const std::string email = "refused@example.com";
  site().add_user(email);
  const HttpTest::Reply anonymous = site().post("/subscription_ajax?action=remove_subscriptions&c=UCx&redirect=0", "");
  // Without a session the reply mode decides the answer: redirect=0 asks for JSON and gets the 403
  // with an error object, while the same request without it is redirected.
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_EQ(anonymous.body, R"({"error":"No such user"})");
  const HttpTest::Reply anonymous_page = site().post("/subscription_ajax?action=remove_subscriptions&c=UCx", "");
  EXPECT_EQ(anonymous_page.status, 302);

  // The action is an unknown one on purpose. That the reply still complains about the hidden field
  // shows that the form token is checked before the action; in the other order it would name the
  // unsupported action.
  const HttpTest::Reply tokenless =
      site().post("/subscription_ajax?action=bogus&c=UCx&redirect=false", "", session_of(email));
  EXPECT_EQ(tokenless.status, 400);
  EXPECT_NE(tokenless.body.find("Hidden field"), std::string::npos) << tokenless.body;

  // An unknown action is answered with a JSON error in both modes, not with a redirect. The %22
  // puts a quotation mark into the action's name, so parsing the body also checks that the mark is
  // escaped in the JSON.
  for (const std::string mode : {"", "&redirect=false"}) {
    const HttpTest::Reply unsupported = subscription_ajax(email, "action=subscribe%22me&c=UCx" + mode);
    EXPECT_EQ(unsupported.status, 400);
    EXPECT_EQ(unsupported.header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(unsupported.body).at("error").as_string(), "Unsupported action subscribe\"me");
  }
  EXPECT_EQ(subscriptions_of(email), "");
}

// --- the subscription manager ---------------------------------------------------------------------

TEST_F(FeedPages, ManagerListsByNameAndExportsOpmlAndJson) {
  const std::string email = "manager@example.com";
  // UCmanagerGone gets no row in channels below, so the test covers a subscription whose channel
  // the server does not know. Beta stands first in the array but last in the expected lists, which
  // shows that these are sorted by name and not taken in subscription order.
  site().add_user(email,
                  "UPDATE users SET subscriptions = '{UCmanagerBeta,UCmanagerAlph,UCmanagerAlpl,UCmanagerGone}'"
                  " WHERE email = $1");
  // The names hold "&" and "<" to check the escaping in both the page and the OPML. Two of them
  // differ only in letter case, so treating them as duplicates would lose one.
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"UCmanagerBeta", "beta"}, {"UCmanagerAlph", "Alpha & <Co>"}, {"UCmanagerAlpl", "alpha & <co>"}}) {
    site().exec("INSERT INTO channels VALUES ($1, $2, now(), false, NULL)", {id, name});
  }

  const HttpTest::Reply manager = site().get("/subscription_manager", session_of(email));
  ASSERT_EQ(manager.status, 200);
  const Xml::Document doc = page(manager);
  EXPECT_EQ(doc.xpath_string("string(//title)"), "Subscription manager - Pavona");
  EXPECT_EQ(strings(doc, "//div[@class='h-box']/div[contains(@class,'pure-g')]//h3/a"),
            (std::vector<std::string>{"Alpha & <Co>", "alpha & <co>", "beta"}));
  // Three, though the account has four subscriptions: the count leaves out the id without a
  // channels row.
  EXPECT_EQ(doc.xpath_string("string(//h3/a[@href='/feed/subscriptions']/span[@id='count'])"), "3");
  // No rule after the last channel, one after each of the others.
  EXPECT_EQ(doc.xpath_string("count(//div[@class='h-box'][div[contains(@class,'pure-g')]]/hr)"), "2");
  EXPECT_EQ(doc.xpath_string("string(//form[contains(@action,'UCmanagerBeta')]/@action)"),
            "/subscription_ajax?action=remove_subscriptions&c=UCmanagerBeta&referer=%2Fsubscription_manager");

  // The value decodes to " 1 " with a space on each side, which is accepted as 1. The loop further
  // down shows the values that do not start an export.
  const HttpTest::Reply opml = site().get("/subscription_manager?action_takeout=%201%20", session_of(email));
  ASSERT_EQ(opml.status, 200);
  EXPECT_EQ(opml.header("Content-Type"), "application/xml");
  EXPECT_EQ(opml.header("content-disposition"), "attachment; filename=\"subscription_manager.opml\"");
  const json::value read = read_with_npm("opml", {opml.body});
  ASSERT_TRUE(read.is_object());
  std::vector<std::string> titles;
  for (const json::value& feed : read.at("feeds").as_array()) {
    titles.emplace_back(feed.at("title").as_string());
    // The plain OPML export points at this server's own feeds by path, whereas the newpipe format
    // below carries the platform's feed addresses.
    EXPECT_TRUE(std::string(feed.at("xmlurl").as_string()).starts_with("/feed/channel/UCmanager"));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha & <Co>", "alpha & <co>", "beta"}));

  const HttpTest::Reply newpipe =
      site().get("/subscription_manager?action_takeout=1&format=newpipe", session_of(email));
  const Xml::Document outline = Xml::Document::parse_xml(newpipe.body);
  // XPath counts from 1, so outline[3] is the last of the three channels sorted by name, beta.
  EXPECT_EQ(outline.xpath_string("string(/opml/body/outline/@title)"), "YouTube Subscriptions");
  EXPECT_EQ(outline.xpath_string("string(/opml/body/outline/outline[3]/@xmlUrl)"),
            "https://www.youtube.com/feeds/videos.xml?channel_id=UCmanagerBeta");

  const HttpTest::Reply exported = site().get("/subscription_manager?action_takeout=1&format=json", session_of(email));
  EXPECT_EQ(exported.header("Content-Type"), "application/json");
  EXPECT_EQ(exported.header("content-disposition"), "attachment; filename=\"subscription_manager.json\"");
  // Unlike the page and the OPML, the JSON export gives the account's array as stored: in
  // subscription order, and with the id that has no channels row.
  const json::value account = json::parse(exported.body);
  EXPECT_EQ(json::serialize(account.at("subscriptions")),
            R"(["UCmanagerBeta","UCmanagerAlph","UCmanagerAlpl","UCmanagerGone"])");

  // "true" and "2" are not taken for 1, and "1x" is not read as a number with a tail. Each of them
  // gives the ordinary HTML page.
  for (const std::string other : {"true", "2", "1x"}) {
    EXPECT_EQ(site().get("/subscription_manager?action_takeout=" + other, session_of(email)).header("Content-Type"),
              "text/html")
        << other;
  }
  EXPECT_EQ(site().get("/subscription_manager?action_takeout=1").status, 302);
}

// --- the subscription feed --------------------------------------------------------------------------

TEST_F(FeedPages, SubscriptionFeedAfterTheFeedJobWithNotificationsShownOnce) {
  const std::optional<FeedsTest::RecordedChannel> channel = FeedsTest::recorded_channel();
  if (!channel) GTEST_SKIP() << "the recordings hold no channel feed";
  if (!channel->page_recorded) GTEST_SKIP() << "no channel has both its feed and its videos page recorded";
  const std::string email = "reader@example.com";
  // The preference sets the page size to three for requests without max_results of their own,
  // which is why the expected list below is cut at three ids.
  site().add_user(email, "UPDATE users SET preferences = '{\"max_results\": 3}' WHERE email = $1");
  ASSERT_EQ(subscription_ajax(email, "action=create_subscription_to_channel&c=" + channel->ucid).status, 302);

  // The feed job makes the view once the subscription marked it.
  std::vector<std::string> shown;
  ASSERT_TRUE(eventually(
      [&] {
        // The page may also hold a grid of notices ahead of the main one, so the last grid is
        // read. The class is compared as a whole, which leaves out elements that carry further
        // classes beside pure-g.
        shown = card_ids(page(site().get("/feed/subscriptions", session_of(email))), "//div[@class='pure-g'][last()]");
        return !shown.empty();
      },
      std::chrono::seconds(60)));
  // At most three ids, or fewer if the recorded feed is shorter: with two videos the end is
  // begin() + 2. This relies on video_ids being listed newest first.
  const std::vector<std::string> newest(
      channel->video_ids.begin(),
      channel->video_ids.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, channel->video_ids.size())));
  EXPECT_EQ(shown, newest);

  // The channel's videos were new to the server: the notification job hands their notices to
  // the subscribers at its next flush. Waited for, lest that flush land on the notice below.
  ASSERT_TRUE(site().server().process().wait_for_output("updating channel " + channel->ucid + " with",
                                                        std::chrono::seconds(60)))
      << site().server().process().out().substr(0, 4000);
  // Nothing arrives when the flush came between the videos' storing and the subscription.
  eventually(
      [&] {
        // array_length is NULL for an empty array, which coalesce turns into 0. The database is
        // asked rather than the page, because opening the feed page would itself use up the
        // notices. The result of eventually is dropped, since both outcomes are allowed.
        return site().texts("SELECT coalesce(array_length(notifications, 1), 0)::text FROM users WHERE email = $1",
                            email) != std::vector<std::string>{"0"};
      },
      std::chrono::seconds(10));

  // A notice of the newest video, written as another server process would: the account kept
  // for the session shows it within its age limit. Shown once in its block, then gone.
  site().exec("UPDATE users SET notifications = ARRAY[$1] WHERE email = $2", {newest.front(), email});
  // The page that first shows the notice has to be kept from inside the probe, because a second
  // request no longer shows it. The optional starts empty and takes the document once it is found.
  std::optional<Xml::Document> shown_notice;
  ASSERT_TRUE(eventually(
      [&] {
        Xml::Document read = page(site().get("/feed/subscriptions", session_of(email)));
        // Takes the first grid after the center heading, which is the block of notices. Without
        // notices there is no such heading, the list is empty and the probe goes on.
        if (card_ids(read, "//center/following-sibling::div[@class='pure-g'][1]").empty()) return false;
        shown_notice.emplace(std::move(read));
        return true;
      },
      std::chrono::seconds(10)));
  const Xml::Document& first = *shown_notice;
  EXPECT_EQ(card_ids(first, "//center/following-sibling::div[@class='pure-g'][1]"),
            std::vector<std::string>{newest.front()});
  EXPECT_NE(first.xpath_string("string(//center)").find('1'), std::string::npos);
  // Emptied by the page just read: array_length of an empty array is NULL, which texts() gives as
  // an empty string.
  EXPECT_EQ(site().texts("SELECT array_length(notifications, 1)::text FROM users WHERE email = $1", email),
            std::vector<std::string>{""});
  const Xml::Document second = page(site().get("/feed/subscriptions", session_of(email)));
  EXPECT_TRUE(card_ids(second, "//center/following-sibling::div[@class='pure-g'][1]").empty());
  // Only the block of notices goes away; the main list is the same as before.
  EXPECT_EQ(card_ids(second, "//div[@class='pure-g'][last()]"), newest);

  // Paging: the second page starts after the first; pages below 1 read as the first.
  const Xml::Document later = page(site().get("/feed/subscriptions?max_results=2&page=2", session_of(email)));
  // With two per page the second page holds the entries at index 2 and 3, so at least four
  // recorded videos are needed. The max_results=2 of the query takes precedence over the 3 in the
  // preferences.
  if (channel->video_ids.size() >= 4) {
    EXPECT_EQ(card_ids(later, "//div[@class='pure-g'][last()]"),
              (std::vector<std::string>{channel->video_ids[2], channel->video_ids[3]}));
  }
  EXPECT_EQ(later.xpath_string("string(//div[contains(@class,'page-prev-container')]/a/@href)"),
            "/feed/subscriptions?max_results=2&page=1");
  const HttpTest::Reply below = site().get("/feed/subscriptions?page=-4", session_of(email));
  EXPECT_EQ(below.status, 200);
  EXPECT_EQ(card_ids(page(below), "//div[@class='pure-g'][last()]"), newest);

  // The private feed of the same account, read by feedparser: the same videos.
  const HttpTest::Reply atom =
      site().get("/feed/private?token=%20token-" + Percent::form_encode(email) + "%20&max_results=3");
  // The query's token has an encoded space on each side, and the server has to drop both for the
  // account to be found.
  ASSERT_EQ(atom.status, 200);
  EXPECT_EQ(atom.header("Content-Type"), "application/atom+xml");
  // The reader returns an array with one feed for each document passed in, so the only document
  // here is at index 0.
  const json::value read = read_with_npm("atom", {atom.body});
  ASSERT_TRUE(read.is_array());
  std::vector<std::string> guids;
  for (const json::value& item : read.at(0).at("items").as_array()) guids.emplace_back(item.at("guid").as_string());
  std::vector<std::string> want;
  want.reserve(newest.size());
  // An entry's id in the Atom feed is the video id behind "yt:video:". Comparing whole lists
  // checks the order as well as the contents.
  for (const std::string& id : newest) want.push_back("yt:video:" + id);
  EXPECT_EQ(guids, want);
  EXPECT_EQ(read.at(0).at("title").as_string(), "Pavona private feed for " + email);
  // An unknown token and a missing one get the same answer.
  EXPECT_EQ(site().get("/feed/private?token=nobody").status, 403);
  EXPECT_EQ(site().get("/feed/private").status, 403);

  // The popular job lists the latest upload of the most subscribed channels (a pass every
  // interval).
  std::vector<std::string> popular;
  ASSERT_TRUE(eventually(
      [&] {
        popular = card_ids(page(site().get("/feed/popular")), "//div[@class='pure-g']");
        return !popular.empty();
      },
      std::chrono::seconds(90)));
  // One video for each channel: several uploads are stored by now, but only the newest comes out.
  // As the tests share a database, a further subscribed channel with stored videos could add an
  // entry here.
  EXPECT_EQ(popular, std::vector<std::string>{channel->video_ids.front()});
  const Xml::Document popular_page = page(site().get("/feed/popular"));
  EXPECT_EQ(popular_page.xpath_string("string(//title)"), "Pavona");  // the built-in home
  // The cookie decodes to {"default_home":"Trending"}. The popular page then is no longer the
  // visitor's home and carries its own name in the title, instead of the plain one checked above.
  EXPECT_EQ(
      page(site().get("/feed/popular?hl=en-US", "", "Cookie: PREFS=%7B%22default_home%22%3A%22Trending%22%7D\r\n"))
          .xpath_string("string(//title)"),
      "Popular - Pavona");
}

// --- trending, playlists, history --------------------------------------------------------------------

TEST_F(FeedPages, TrendingShowsTheRecordedLiveTab) {
  // There is no break in the loop below, so the last matching exchange is kept. It stays empty
  // when none answered with 200, and the test is skipped.
  std::string recorded;
  for (const TestSupport::PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
    if (exchange.request.body_text("browseId") == "UC4R8DWoMoI7CAwX8_LjQHig" && exchange.response.status == 200)
      recorded = exchange.response.body;
  }
  if (recorded.empty()) GTEST_SKIP() << "the recordings hold no live tab";
  const HttpTest::Reply reply = site().get("/feed/trending?region=de");
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
  const Xml::Document doc = page(reply);
  const std::vector<std::string> ids = card_ids(doc, "//div[@class='pure-g']");
  EXPECT_FALSE(ids.empty());
  // The id is searched for with its quotation marks, so that it has to be a complete JSON string
  // of the recording and not a piece of a longer text.
  for (const std::string& id : ids) EXPECT_NE(recorded.find("\"" + id + "\""), std::string::npos) << id;
  std::vector<std::string> unique = ids;
  std::sort(unique.begin(), unique.end());
  // On a sorted list std::unique finds equal neighbours and returns the old end only if there are
  // none, so this checks that no video is shown twice. The copy leaves the page's order in ids
  // untouched.
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
  // Asked for without a type, the page links both selections, and the links keep the region as it
  // was given. When Livestreams is asked for, its name stands in a b element, as checked below.
  EXPECT_EQ(
      strings(doc, "//div[@class='pure-u-1 pure-md-1-3']/a/@href"),
      (std::vector<std::string>{"/feed/trending?type=Livestreams&region=de", "/feed/trending?type=Gaming&region=de"}));
  EXPECT_EQ(doc.xpath_string("string(//title)"), "Trending - Pavona");
  const Xml::Document marked = page(site().get("/feed/trending?type=Livestreams"));
  EXPECT_EQ(marked.xpath_string("string(//div[@class='pure-u-1 pure-md-1-3']/b)"), "Livestreams");
}

// Trending asked again by other visitors (a cookie the server does not read, the browser, the
// region in another letter case, another selection) is read again for each: nothing is kept
// once a page is answered.
TEST_F(FeedPages, TrendingIsReadAgainForEachVisitor) {
  // This first visit gives the list that the later visits are compared with. A region not used by
  // the test above is asked for.
  const HttpTest::Reply first = site().get("/feed/trending?region=jp", "", "Cookie: _visit=GA1.1.1\r\n");
  if (first.status != 200) GTEST_SKIP() << "the recordings answer no live tab";
  const std::vector<std::string> shown = card_ids(page(first), "//div[@class='pure-g']");
  struct Visit {
    std::string target, headers;
    bool live;  // the live tab, whose list the first visit showed
  };
  // Each visit changes something that could be part of a cache key, or that could be left out of
  // one: the cookie, the browser, the letter case of the region, the type. The headers are
  // complete lines and need their "\r\n".
  const Visit visits[] = {
      {"/feed/trending?region=jp", "Cookie: _visit=GA1.1.2\r\n", true},
      {"/feed/trending?region=JP", "User-Agent: another browser\r\n", true},
      {"/feed/trending?region=jp&type=Livestreams", "Cookie: _visit=GA1.1.3\r\n", true},
      {"/feed/trending?region=jp&type=Gaming", "Cookie: _visit=GA1.1.4\r\n", false},
  };
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.target + " " + visit.headers);
    const std::size_t before = site().platform().requests().size();
    const HttpTest::Reply reply = site().get(visit.target, "", visit.headers);
    // The counter is read just before and just after the request. A page answered without asking
    // the platform would leave it unchanged.
    EXPECT_GT(site().platform().requests().size(), before);
    // Gaming is another selection, so its list need not equal the first one, and neither its
    // status nor its exact number of requests is checked. A live visit takes exactly one request.
    if (visit.live) {
      EXPECT_EQ(site().platform().requests().size(), before + 1);
      ASSERT_EQ(reply.status, 200);
      EXPECT_EQ(card_ids(page(reply), "//div[@class='pure-g']"), shown);
    }
  }
}

struct HistoryCase {
  std::string query;
  std::vector<std::string> shown;
  // In the cases that give a max_results, the link is expected wherever the page holds at least
  // that many entries. Two of 2 count as full and one of 2 does not; with 0 or -3 even an empty
  // page counts as full.
  bool next;
};

TEST_F(FeedPages, HistoryPagesNewestFirst) {
  const std::string email = "history@example.com";
  // The watched array runs from oldest to newest, the reverse of what the page shows. Neither
  // subscribed id gets a channels row in this test.
  site().add_user(email, "UPDATE users SET watched = '{hA,hB,hC,hD,hE}', subscriptions = '{UCa,UCb}' WHERE email = $1");
  // The expected ids fit an offset of (page - 1) * max_results into the reversed list hE, hD, hC,
  // hB, hA, with a negative offset counted from the end. For two per page, page 3 starts at 4 and
  // shows hA; page 0 starts at -2 and shows hB, hA; page -1 starts at -4 and shows hD, hC; page -2
  // would start at -6, before the list, and is empty. "abc" reads as the first page, and " 2 "
  // with its spaces as page 2.
  const std::vector<HistoryCase> cases = {
      {"", {"hE", "hD", "hC", "hB", "hA"}, false},
      {"?max_results=2", {"hE", "hD"}, true},
      {"?max_results=2&page=3", {"hA"}, false},
      {"?max_results=2&page=4", {}, false},
      {"?max_results=2&page=0", {"hB", "hA"}, true},  // counted back from the end
      {"?max_results=2&page=-1", {"hD", "hC"}, true},
      {"?max_results=2&page=-2", {}, false},
      {"?max_results=0", {}, true},
      {"?max_results=-3", {}, true},
      {"?max_results=2&page=abc", {"hE", "hD"}, true},
      {"?max_results=2&page=%202%20", {"hC", "hB"}, true},
  };
  for (const HistoryCase& c : cases) {
    const HttpTest::Reply reply = site().get("/feed/history" + c.query, session_of(email));
    ASSERT_EQ(reply.status, 200) << c.query;
    const Xml::Document doc = page(reply);
    std::vector<std::string> shown;
    // Nine is the length of "/watch?v=", so the rest is the bare id.
    for (const std::string& href : strings(doc, "//div[@class='thumbnail']/a/@href")) shown.push_back(href.substr(9));
    EXPECT_EQ(shown, c.shown) << c.query;
    EXPECT_EQ(doc.xpath_string("count(//div[contains(@class,'page-next-container')]/a)"), c.next ? "1" : "0")
        << c.query;
    // The heading counts the whole history, so it is 5 on every page, the empty ones included.
    EXPECT_EQ(doc.xpath_string("string(//h3/span[@id='count'])"), "5") << c.query;
  }
  const Xml::Document doc = page(site().get("/feed/history?max_results=abc", session_of(email)));
  // A max_results that is no number falls back to a page size that fits all five entries, so there
  // is no next link, and string() of nothing is "".
  EXPECT_EQ(doc.xpath_string("string(//div[contains(@class,'page-next-container')]/a/@href)"), "");
  // Both subscriptions are counted here although neither channel is stored, unlike on the
  // subscription manager, which counts only known channels.
  EXPECT_EQ(doc.xpath_string("normalize-space(//h3/a[@href='/feed/subscriptions'])"), "2 subscriptions");
  // Ids are unique: the videos' count alone carries "count".
  EXPECT_EQ(doc.xpath_string("count(//*[@id='count'])"), "1");
  // The referer carries the page's own address with its query, encoded as one value. Its inner "?"
  // and "=" therefore do not split the action's address.
  EXPECT_EQ(doc.xpath_string("string(//form[contains(@action,'id=hE')]/@action)"),
            "/watch_ajax?action=mark_unwatched&id=hE&referer=%2Ffeed%2Fhistory%3Fmax_results%3Dabc");
  EXPECT_EQ(doc.xpath_string("string(//title)"), "History - Pavona");
  // An entry is its thumbnail, an empty paragraph and the removal button, whatever the database
  // knows of the video; the thumbnail's link is named by the video's id, the button by its action.
  site().exec(
      "INSERT INTO channel_videos (id, title, published, updated, ucid, author, length_seconds, live_now) "
      "VALUES ('hC', 'Known <C>', now(), now(), 'UCa', 'A', 60, false)");
  // Two of the five videos are now known, one in each table. Their titles must still appear
  // nowhere on the page, which the last count of this block checks.
  site().exec("INSERT INTO videos VALUES ('hA', '{\"title\":\"Stored A\"}', now())");
  const Xml::Document entries = page(site().get("/feed/history", session_of(email)));
  // The common start of the next three paths. Five entries with two children each make 10; with
  // five first children being thumbnails and five second children being bare paragraphs, nothing
  // else can stand in an entry.
  const std::string entry = "//div[@class='pure-u-1 pure-u-md-1-4']/div[@class='h-box']";
  EXPECT_EQ(entries.xpath_string("count(" + entry + "/*)"), "10");
  EXPECT_EQ(entries.xpath_string("count(" + entry + "/*[1][self::div[@class='thumbnail']])"), "5");
  EXPECT_EQ(entries.xpath_string("count(" + entry + "/*[2][self::p][not(node())][not(@*)])"), "5");
  EXPECT_EQ(strings(entries, "//div[@class='thumbnail']/a/@aria-label"),
            (std::vector<std::string>{"hE", "hD", "hC", "hB", "hA"}));
  // The thumbnail's link carries the entry's name, so it must be neither hidden from screen
  // readers nor taken out of the tab order.
  EXPECT_EQ(entries.xpath_string("count(//div[@class='thumbnail']/a[@tabindex or @aria-hidden])"), "0");
  EXPECT_EQ(entries.xpath_string("count(//div[@class='thumbnail']/div[@class='top-left-overlay']/div[@class='watched']"
                                 "/form/button[@data-onclick='mark_unwatched'][@aria-label='Delete']"
                                 "/i[@class='icon ion-md-trash'])"),
            "5");
  EXPECT_EQ(entries.xpath_string("count(//*[contains(., 'Known') or contains(., 'Stored')])"), "0");
  // A page past the end of any list is the visitor's mistake: the message page, not the crash page.
  const HttpTest::Reply past = site().get("/feed/history?max_results=2&page=2000000000", session_of(email));
  // The page would start at (2000000000 - 1) * 2 = 3999999998, which is more than a signed 32-bit
  // integer holds (2147483647). Page 4 in the cases above is also past the end but is answered
  // with 200 and an empty list.
  EXPECT_EQ(past.status, 400);
  EXPECT_EQ(past.body.find("found a bug"), std::string::npos);
  EXPECT_EQ(site().get("/feed/history").status, 302);
}

TEST_F(FeedPages, PlaylistsPageAndTheirAtomFeeds) {
  const std::string email = "lists@example.com";
  const std::string other = "other@example.com";
  site().add_user(email);
  site().add_user(other);
  // The parameters are passed as text, so the columns of other types need the casts.
  const std::string privacy_insert =
      "INSERT INTO playlists VALUES ($1, $2, $3, '', $4::int, $5::timestamptz, now(), $6::privacy, $7::int8[])";
  // The later list is inserted first, so the order expected on the page cannot come from the order
  // of insertion. All three rows carry the same e-mail: the two whose ids begin with PVPL are
  // expected under the created playlists, the one beginning with PL under the saved ones.
  site().exec(privacy_insert, {"Second made", "PVPLmadeSecond", email, "0", "2024-02-01T00:00:00Z", "Public", "{}"});
  site().exec(privacy_insert, {"First made", "PVPLmadeFirst", email, "1", "2024-01-01T00:00:00Z", "Private", "{7}"});
  site().exec(privacy_insert, {"Saved <one>", "PLsavedList", email, "0", "2024-03-01T00:00:00Z", "Public", "{}"});
  // The 7 in this row matches the "{7}" in the array of PVPLmadeFirst, which ties the entry to its
  // place in the playlist. Its "&" has to survive the escaping in the Atom feed read below.
  site().exec(
      "INSERT INTO playlist_videos VALUES ('Entry & one', 'entryVid001', 'Uploader', 'UCuploader', 60, "
      "'2023-05-06T07:08:09Z', 'PVPLmadeFirst', 7, false)");

  const HttpTest::Reply reply = site().get("/feed/playlists", session_of(email));
  ASSERT_EQ(reply.status, 200);
  const Xml::Document doc = page(reply);
  // Selects the grids whose div children all have the card class, which leaves out the rows that
  // hold headings and links. The outer parentheses matter: with them [1] and [2] pick from all the
  // matches of the page, while without them they would count within each parent.
  const std::string grid = "(//div[@class='pure-g' and not(div[not(contains(@class, 'pure-u-md-1-4'))])])";
  EXPECT_EQ(strings(doc, grid + "[1]//div[@class='video-card-row']/a/p"),
            (std::vector<std::string>{"First made", "Second made"}));
  EXPECT_EQ(strings(doc, grid + "[2]//div[@class='video-card-row']/a/p"), std::vector<std::string>{"Saved <one>"});
  // Each card shows its first entry's thumbnail, an empty playlist the placeholder's.
  EXPECT_EQ(strings(doc, grid + "[1]//img/@src"),
            (std::vector<std::string>{"/vi/entryVid001/mqdefault.jpg", "/vi/-----------/mqdefault.jpg"}));
  EXPECT_EQ(strings(doc, grid + "[2]//img/@src"), std::vector<std::string>{"/vi/-----------/mqdefault.jpg"});
  EXPECT_EQ(doc.xpath_string("string(//a[starts-with(@href,'/create_playlist')]/@href)"),
            "/create_playlist?referer=%2Ffeed%2Fplaylists");
  // Each heading counts in the number's plural form.
  EXPECT_EQ(strings(doc, "//h3[not(a)]"), (std::vector<std::string>{"2 created playlists", "1 saved playlist"}));
  // A visitor without a session is sent to the home page, not back to the address in the Referer
  // header.
  EXPECT_EQ(site().get("/feed/playlists", "", "Referer: /feed/history\r\n").header("Location"), "/");

  // A private playlist's feed only for its owner's session; a public one for anybody.
  const HttpTest::Reply owner = site().get("/feed/playlist/PVPLmadeFirst", session_of(email));
  ASSERT_EQ(owner.status, 200);
  // Another account's session gets the same answer as for a list that does not exist, so the reply
  // does not tell that the private list is there. Without a session the status is 404, as for
  // PVPLnothing.
  EXPECT_EQ(site().get("/feed/playlist/PVPLmadeFirst", session_of(other)).body,
            "<error>Playlist does not exist.</error>");
  EXPECT_EQ(site().get("/feed/playlist/PVPLmadeFirst").status, 404);
  EXPECT_EQ(site().get("/feed/playlist/PVPLmadeSecond").status, 200);
  EXPECT_EQ(site().get("/feed/playlist/PVPLnothing").status, 404);
  const json::value read = read_with_npm("atom", {owner.body});
  ASSERT_TRUE(read.is_array());
  EXPECT_EQ(read.at(0).at("title").as_string(), "First made");
  EXPECT_EQ(read.at(0).at("items").at(0).at("link").as_string(), "/watch?v=entryVid001");
  EXPECT_EQ(read.at(0).at("items").at(0).at("title").as_string(), "Entry & one");
}

// --- the channel feed and the feed addresses --------------------------------------------------------

TEST_F(FeedPages, ChannelFeedOfTheRecordedChannel) {
  // Only the feed is needed here, so unlike the subscription tests this one does not ask for a
  // recorded videos page.
  const std::optional<FeedsTest::RecordedChannel> channel = FeedsTest::recorded_channel();
  if (!channel) GTEST_SKIP() << "the recordings hold no channel feed";
  // The value of params decodes to "t=5" and is put into each entry's watch link ahead of the
  // video id.
  const HttpTest::Reply reply = site().get("/feed/channel/" + channel->ucid + "?params=t%3D5");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/atom+xml");
  const json::value read = read_with_npm("atom", {reply.body});
  ASSERT_TRUE(read.is_array());
  EXPECT_EQ(read.at(0).at("title").as_string(), channel->name);
  std::vector<std::string> ids;
  for (const json::value& item : read.at(0).at("items").as_array()) {
    const std::string link(item.at("link").as_string());
    EXPECT_TRUE(link.starts_with("/watch?t=5&v=")) << link;
    // Thirteen is the length of "/watch?t=5&v=".
    ids.push_back(link.substr(13));
  }
  // Both lists are sorted before they are compared, so this checks which videos are in the feed
  // and not their order.
  std::vector<std::string> sorted = ids;
  std::vector<std::string> want = channel->video_ids;
  std::sort(sorted.begin(), sorted.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(sorted, want);

  const HttpTest::Reply dotted = site().get("/feed/channel/UC.dotted");
  EXPECT_EQ(dotted.status, 400);
  EXPECT_EQ(dotted.body, "<error>Invalid channel ucid provided.</error>");
  // The error is sent with the feed's content type too, as the caller is a feed reader.
  EXPECT_EQ(dotted.header("Content-Type"), "application/atom+xml");
  // The channel id wins over the playlist id when both are given. The decoded space is encoded
  // again as "+", and below, the slash of the playlist id stays %2F, so that it cannot add a step
  // to the path.
  EXPECT_EQ(site().get("/feeds/videos.xml?channel_id=UC%20a&playlist_id=PLb").header("Location"), "/feed/channel/UC+a");
  EXPECT_EQ(site().get("/feeds/videos.xml?user=someone").header("Location"), "/feed/channel/someone");
  EXPECT_EQ(site().get("/feeds/videos.xml?playlist_id=PL%2F..").header("Location"), "/feed/playlist/PL%2F..");
  const HttpTest::Reply none = site().get("/feeds/videos.xml");
  // With none of the three parameters there is nothing to redirect to, and the answer is an empty
  // page rather than an error.
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "");
}

// A platform playlist's feed: the platform's document with its addresses turned to this server's
// and the asked watch parameters on each entry's watch link.
TEST_F(FeedPages, PlaylistFeedPointsAtThisServer) {
  const std::optional<FeedsTest::RecordedChannel> channel = FeedsTest::recorded_channel();
  if (!channel) GTEST_SKIP() << "the recordings hold no channel feed";
  const HttpTest::Reply reply = site().get("/feed/playlist/" + FeedsTest::feed_copy_playlist(0) + "?params=t%3D5");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/atom+xml");
  // The prefixes are local to this test. XPath 1.0 takes a name without a prefix to be in no
  // namespace, so the Atom elements would not be found without one, though the document itself
  // writes none.
  const Xml::Namespaces names = {{"a", "http://www.w3.org/2005/Atom"},
                                 {"yt", "http://www.youtube.com/xml/schemas/2015"}};
  // Each entry's link as recorded, from its path on.
  std::map<std::string, std::string> recorded_paths;
  const Xml::Document recorded = Xml::Document::parse_xml(channel->feed);
  for (const Xml::Node& entry : recorded.xpath_nodes("//a:feed/a:entry", names)) {
    const std::string link = entry.xpath_string("string(a:link[@rel='alternate']/@href)", names);
    const std::size_t path = link.find('/', link.find("//") + 2);
    recorded_paths[entry.xpath_string("string(yt:videoId)", names)] = link.substr(path);
  }
  const Xml::Document feed = Xml::Document::parse_xml(reply.body);
  std::vector<std::string> ids;
  for (const Xml::Node& entry : feed.xpath_nodes("//a:feed/a:entry", names)) {
    const std::string id = entry.xpath_string("string(yt:videoId)", names);
    ids.push_back(id);
    const std::string link = entry.xpath_string("string(a:link[@rel='alternate']/@href)", names);
    // An id that was not recorded reads as an empty path, which any link ends with. The comparison
    // of the id lists after the loop is what catches it.
    const std::string path = recorded_paths[id];
    // The parameters are added only to links to the watch page, behind the query these already
    // have. A link with another kind of path must keep it unchanged.
    EXPECT_TRUE(link.ends_with(path.starts_with("/watch?") ? path + "&t=5" : path)) << link << " " << path;
  }
  std::vector<std::string> want = channel->video_ids;
  std::sort(ids.begin(), ids.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  // No address of the platform is left in an attribute.
  for (const Xml::Node& attribute : feed.xpath_nodes("//@href | //@url"))
    EXPECT_EQ(attribute.xpath_string("string(.)").find("youtube.com"), std::string::npos)
        << attribute.xpath_string("string(.)");
}

// A feed reader polling a channel's feed: every poll reads the platform's feed afresh (a server
// of its own, which stores no channel whose refresh would ask too), and gets what it holds, with
// each poll's own watch parameters.
TEST(ChannelFeedPolls, ReadThePlatformsFeedAtEveryPoll) {
  const std::optional<FeedsTest::RecordedChannel> channel = FeedsTest::recorded_channel();
  if (!channel) GTEST_SKIP() << "the recordings hold no channel feed";
  FeedsTest::Site site;
  const std::string target = "/feed/channel/" + channel->ucid;
  const HttpTest::Reply first = site.get(target);
  ASSERT_EQ(first.status, 200) << first.body;
  // The first request accounts for one read of the platform's feed; the total at the end of the
  // test is counted from there.
  ASSERT_EQ(site.platform().count("/feeds/videos.xml"), 1u);

  struct Poll {
    std::string query;
    std::string headers;  // a header of its own, so that no poll repeats another's request
    std::string link;     // how each entry's watch link begins
  };
  // The last two polls are the same request down to the header, and each still has to lead to a
  // read of its own.
  const std::vector<Poll> polls = {
      {"", "User-Agent: reader-1\r\n", "/watch?v="},
      {"", "User-Agent: reader-2\r\n", "/watch?v="},
      {"?params=t%3D5", "User-Agent: reader-3\r\n", "/watch?t=5&v="},
      {"?params=t%3D5", "User-Agent: reader-3\r\n", "/watch?t=5&v="},
  };
  for (const Poll& poll : polls) {
    SCOPED_TRACE(poll.query + " " + poll.headers);
    const HttpTest::Reply reply = site.get(target + poll.query, "", poll.headers);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/atom+xml");
    if (poll.query.empty()) {
      // The recorded feed does not change between polls, so a poll without parameters has to give
      // the same bytes as the first request.
      EXPECT_EQ(reply.body, first.body);
    }
    const json::value read = read_with_npm("atom", {reply.body});
    std::vector<std::string> ids;
    for (const json::value& item : read.at(0).at("items").as_array()) {
      const std::string link(item.at("link").as_string());
      EXPECT_TRUE(link.starts_with(poll.link)) << link;
      // The beginning is 9 characters long without parameters and 13 with "t=5", so it is cut by
      // its own length.
      ids.push_back(link.substr(poll.link.size()));
    }
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> want = channel->video_ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
  }
  // One for the first request and one for each of the four polls, 5 in all. A poll answered from a
  // stored copy would make it fewer.
  EXPECT_EQ(site.platform().count("/feeds/videos.xml"), 1u + polls.size());
}

// --- the feed hub's callback -----------------------------------------------------------------------

struct VerifyCase {
  std::string name;
  std::string target;
  int status;
};

TEST_F(FeedPages, CallbackVerification) {
  // The row has to exist before the callback comes, as the last check of this test reads its
  // subscription time.
  site().exec("INSERT INTO channels VALUES ('UChubchannel', 'Hub', now(), false, NULL)");
  const std::string fresh = callback_token(now_seconds());
  std::string upper = fresh;
  // Goes back from the end to the last colon and changes the last letter among the digest's hex
  // digits to upper case, so "9f3" becomes "9F3". The digest keeps its numeric value, and the
  // token may only be refused because its text is compared exactly.
  for (std::size_t at = upper.size(); at-- > upper.rfind(':');) {
    if (upper[at] >= 'a' && upper[at] <= 'f') {
      upper[at] = static_cast<char>(upper[at] - 'a' + 'A');
      break;
    }
  }
  // The topic is an address with a query of its own. It is encoded so that its "?" and "=" stay
  // inside hub.topic.
  const std::string topic =
      "&hub.topic=https%3A%2F%2Fwww.youtube.com%2Fxml%2Ffeeds%2Fvideos.xml%3Fchannel_id%3DUChubchannel";
  // Apart from the defect its name gives, each refused case is complete, so that nothing else
  // explains the 400. The expired token is correctly signed, but its time lies 432001 seconds
  // back, one second more than five days (5 * 86400 = 432000). The topic without an id has a
  // query, but neither a channel_id nor a playlist_id in it.
  const std::vector<VerifyCase> cases = {
      {"valid", "/feed/webhook/" + fresh + "?hub.mode=subscribe&hub.challenge=ch%3Callenge" + topic, 200},
      {"playlist topic",
       "/feed/webhook/" + fresh +
           "?hub.mode=subscribe&hub.challenge=c&hub.topic=https%3A%2F%2Fh%2Fx%3Fplaylist_id%3DPLx",
       200},
      {"no challenge", "/feed/webhook/" + fresh + "?hub.mode=subscribe" + topic, 400},
      {"no mode", "/feed/webhook/" + fresh + "?hub.challenge=c" + topic, 400},
      {"expired", "/feed/webhook/" + callback_token(now_seconds() - 432001) + "?hub.mode=s&hub.challenge=c" + topic,
       400},
      {"upper-case digit", "/feed/webhook/" + upper + "?hub.mode=s&hub.challenge=c" + topic, 400},
      {"no topic id", "/feed/webhook/" + fresh + "?hub.mode=s&hub.challenge=c&hub.topic=https%3A%2F%2Fh%2Fx%3Fq%3D1",
       400},
      {"short token", "/feed/webhook/v1:12?hub.mode=s&hub.challenge=c" + topic, 400},
      {"second version", "/feed/webhook/v2:abc:def?hub.mode=s&hub.challenge=c" + topic, 400},
  };
  for (const VerifyCase& c : cases) {
    const HttpTest::Reply reply = site().get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (c.status == 400) {
      EXPECT_EQ(reply.body, "") << c.name;
    }
  }
  // Relies on the valid case staying first in the list.
  const HttpTest::Reply valid = site().get(cases.front().target);
  // The hub has to get its challenge back exactly, so the "<" is decoded and not escaped. The
  // plain text type together with nosniff keeps a browser from treating the echoed text as HTML.
  EXPECT_EQ(valid.body, "ch<allenge");
  EXPECT_EQ(valid.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(valid.header("X-Content-Type-Options"), "nosniff");
  // If the verification had not set the time, the comparison would give NULL and not "true".
  EXPECT_EQ(site().texts("SELECT (now() - subscribed < interval '1 minute')::text FROM channels WHERE id = $1",
                         "UChubchannel"),
            std::vector<std::string>{"true"});
}

TEST_F(FeedPages, SignedDeliveryStoresANewVideoOnceAndABadSignatureNothing) {
  std::optional<VideosTest::RecordedVideo> playable;
  for (VideosTest::RecordedVideo& video : VideosTest::recorded_videos()) {
    // Takes the first recording with both answers and a playable status; a video without them
    // could not be loaded when the delivery names it.
    if (!video.player || !video.next) continue;
    if (VideosTest::text_at(json::value(*video.player), {"playabilityStatus", "status"}) != "OK") continue;
    playable = std::move(video);
    break;
  }
  if (!playable) GTEST_SKIP() << "the recordings hold no playable video";
  const std::string ucid = VideosTest::text_at(json::value(*playable->player), {"videoDetails", "channelId"});
  const std::string email = "pushed@example.com";
  // The account has to be subscribed to the video's own channel, since notices go only to
  // subscribers. The statement's one parameter is the e-mail, so the channel id is written into
  // its text.
  site().add_user(email, "UPDATE users SET subscriptions = ARRAY['" + ucid + "'] WHERE email = $1");

  // Only the time of the update varies, so a second delivery is the same entry with a later time.
  // The author's "&amp;" has to arrive in the database as "&".
  const auto feed_of = [&](const std::string& updated) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\" xmlns=\"http://www.w3.org/2005/Atom\">"
           "<entry><id>yt:video:" +
           playable->video_id + "</id><yt:videoId>" + playable->video_id + "</yt:videoId><yt:channelId>" + ucid +
           "</yt:channelId><title>Pushed</title>"
           "<author><name>Pushed &amp; named</name><uri>https://www.youtube.com/channel/" +
           ucid +
           "</uri></author>"
           "<published>2025-06-07T08:09:10+00:00</published><updated>" +
           updated + "</updated></entry></feed>";
  };
  const std::string body = feed_of("2025-06-07T09:00:00+00:00");
  const std::string path = "/feed/webhook/" + callback_token(now_seconds());
  // The signature is passed on as given, so that a test can send one that does not fit the
  // document or has no prefix.
  const auto deliver = [&](const std::string& document, const std::string& signature) {
    return site().post(path, document, "", "X-Hub-Signature: " + signature + "\r\n");
  };
  // Gives author and time as one text, such as "Pushed & named 09:00". The time is converted to
  // UTC, so the result does not depend on the database's time zone. An empty list means that the
  // video is not stored.
  const auto rows = [&] {
    return site().texts(
        "SELECT author || ' ' || to_char(updated AT TIME ZONE 'UTC', 'HH24:MI') FROM channel_videos "
        "WHERE id = $1",
        playable->video_id);
  };
  const auto notices = [&] {
    return site().texts("SELECT array_to_string(notifications, ',') FROM users WHERE email = $1", email);
  };

  // Signed with the server's key itself, which the hub never gets: refused.
  const HttpTest::Reply forged = deliver(body, "sha1=" + hmac_sha1_hex(kKey, body));
  // A refused delivery gets the same 200 as an accepted one, so the status proves nothing here.
  // Only the missing row below shows the refusal.
  EXPECT_EQ(forged.status, 200);
  EXPECT_EQ(forged.body, "");
  const std::string secret = Pavona::Users::feed_hub_secret(kKey);
  // The signature belongs to the body without the added space. It covers the exact bytes, so one
  // more character makes it wrong.
  EXPECT_EQ(deliver(body + " ", "sha1=" + hmac_sha1_hex(secret, body)).status, 200);  // not this body's
  // A delivery is answered before its video is stored, so an immediate look would find no row even
  // if it had been accepted.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(rows().empty());

  EXPECT_EQ(deliver(body, "sha1=" + hmac_sha1_hex(secret, body)).status, 200);
  ASSERT_TRUE(eventually([&] { return !rows().empty(); }, std::chrono::seconds(30))) << site().server().process().out();
  EXPECT_EQ(rows(), std::vector<std::string>{"Pushed & named 09:00"});
  // The notification job hands the notices out once every interval.
  ASSERT_TRUE(
      eventually([&] { return notices() == std::vector<std::string>{playable->video_id}; }, std::chrono::seconds(90)));

  // The same entry again, signed without the prefix: its row is refreshed, and no second notice
  // follows by the job's next round.
  const std::string again = feed_of("2025-06-07T10:30:00+00:00");
  // The bare hex digest is accepted as well as the form with "sha1=" in front.
  EXPECT_EQ(deliver(again, hmac_sha1_hex(secret, again)).status, 200);
  // The refreshed time shows that the second delivery has been worked through. Only then does the
  // wait for a possible second notice start to mean something.
  ASSERT_TRUE(
      eventually([&] { return rows() == std::vector<std::string>{"Pushed & named 10:30"}; }, std::chrono::seconds(30)));
  // Two of the job's rounds, with room for a slow one.
  std::this_thread::sleep_for(2 * FeedsTest::kJobInterval + std::chrono::seconds(3));
  // A second notice would show as the id twice, joined by a comma.
  EXPECT_EQ(notices(), std::vector<std::string>{playable->video_id});
}

// --- a server with the popular feed and user notifications off ---------------------------------------

TEST(FeedSwitches, PopularOffAndNoNotificationSwitch) {
  // A server of its own, because these settings are read from its configuration and the other
  // tests need both features switched on.
  FeedsTest::Site site("popular_enabled: false\nenable_user_notifications: false\n");
  const HttpTest::Reply popular = site.get("/feed/popular");
  // The page still exists when the feed is switched off: it is answered with 200 and a message in
  // place of the videos.
  EXPECT_EQ(popular.status, 200);
  const Xml::Document doc = page(popular);
  EXPECT_EQ(doc.xpath_string("string(//title)"), "Pavona");
  EXPECT_EQ(doc.xpath_string("normalize-space(//div[@class='feed-menu']/following-sibling::p)"),
            "The Popular feed has been disabled by the administrator.");
  // Answered as a path without a route.
  const HttpTest::Reply unrouted = site.get("/no_route_here");
  const HttpTest::Reply switched = site.get("/modify_notifications");
  // Compared with what an unknown path really gets, so the test does not depend on how the server
  // answers such paths.
  EXPECT_EQ(switched.status, unrouted.status);
  EXPECT_EQ(switched.header("Location"), unrouted.header("Location"));
  site.add_user("quiet@example.com", "UPDATE users SET notifications = '{nA}' WHERE email = $1");
  const Xml::Document feed = page(site.get("/feed/subscriptions", session_of("quiet@example.com")));
  EXPECT_EQ(feed.xpath_string("count(//center)"), "0");
  // With notifications off, reading the feed neither shows the notices nor uses them up, while in
  // the test of the subscription feed the same request empties the array.
  EXPECT_EQ(site.texts("SELECT array_to_string(notifications, ',') FROM users WHERE email = $1", "quiet@example.com"),
            std::vector<std::string>{"nA"});
}

TEST_F(FeedPages, NotificationSwitch) {
  site().add_user("switch@example.com");
  const HttpTest::Reply json_reply = site().get("/modify_notifications", session_of("switch@example.com"));
  // Here JSON is the mode used when no redirect parameter is given, the opposite of
  // /subscription_ajax, which redirects unless told not to.
  EXPECT_EQ(json_reply.status, 200);
  EXPECT_EQ(json_reply.body, "{}");
  const HttpTest::Reply back =
      site().get("/modify_notifications?redirect=true&referer=%2Ffeed%2Fhistory", session_of("switch@example.com"));
  EXPECT_EQ(back.header("Location"), "/feed/history");
  const HttpTest::Reply anonymous = site().get("/modify_notifications");
  // Without a session the default mode gives the same JSON error as the subscription endpoint does
  // in its JSON mode.
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_EQ(anonymous.body, R"({"error":"No such user"})");
}

}  // namespace
