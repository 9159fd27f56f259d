// The channel pages of the server program in front of the fake platform. The recorded channel
// pages are served for the server's own requests, and what a page shows of them (name, avatar,
// the tab row, the grid's entries in order, the next-page link) is read from the recordings.
// The kinds of channel the pages tell apart, the redirects, the posts and the hostile-content
// table run on hand-made answers (handmade_channels.hpp), so that they hold whatever the
// recordings folder holds.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "server/base/web/query_params.hpp"
#include "server/base/web/url.hpp"
#include "server/content/channels/other_tabs.hpp"
#include "tests/server/content/channels/recorded_channels.hpp"
#include "tests/server/content/search/recorded_platform.hpp"
#include "tests/server/pages/channels/handmade_channels.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/platform_fixtures.hpp"

namespace {

namespace json = boost::json;
using namespace ChannelPagesTest;
using ChannelsTest::ChannelPage;
using ChannelsTest::Outcome;
using TestSupport::PlatformExchange;

// The recorded channel pages, their recordings re-keyed for the server, and for a channel the
// platform generates, its page re-keyed as the answer to the playlists its videos tab shows.
struct Recorded {
  // Must stay declared before `exchanges`: members are initialised in declaration order, and
  // served() reads this reference to fill the next member.
  const std::vector<ChannelPage>& pages = ChannelsTest::recorded_channels().pages;
  // Built once by served() and only read afterwards; SetUpTestSuite copies it before adding to it.
  std::vector<PlatformExchange> exchanges = served();

  // Starts from the exchanges the recordings give and adds one more for each channel answer
  // without a top-level "metadata". That is the mark of a generated channel here, and
  // RecordedGeneratedChannelsListTheirPlaylists picks its pages by the same two conditions, so the
  // two must change together.
  std::vector<PlatformExchange> served() const {
    std::vector<PlatformExchange> all = ChannelsTest::served_exchanges(pages);
    for (const ChannelPage& page : pages) {
      if (ChannelsTest::expected_outcome(*page.page) != Outcome::Channel) continue;
      if (Json::parse(page.page->response.body).as_object().contains("metadata")) continue;
      json::object body;
      body["browseId"] = page.ucid;
      body["params"] = ChannelPagesTest::playlists_params_last();
      // The recorded response is kept as it is and only the request is replaced. The same body
      // then answers two requests: the channel's own, and the one for its playlists sorted by
      // "last".
      PlatformExchange playlists = *page.page;
      playlists.request = ContentTest::api_request("/youtubei/v1/browse", body);
      all.push_back(std::move(playlists));
    }
    return all;
  }
};

const Recorded& recorded() {
  // Built at the first call and kept for the whole run, so the recordings are parsed into
  // exchanges once though every suite of this fixture asks for them.
  static const Recorded all;
  return all;
}

// The recorded resolutions of channel addresses (custom names, user names, handles) to a
// channel id.
const std::vector<PlatformExchange>& recorded_resolutions() {
  // The lambda runs once, at the first call; later calls, from each suite's set-up and from the
  // test of the recorded addresses, get the same list.
  static const std::vector<PlatformExchange> all = [] {
    std::vector<PlatformExchange> kept;
    for (const PlatformExchange& exchange : TestSupport::PlatformFixtures().all_exchanges()) {
      // Only successful answers count: a refused resolution names no channel to compare a redirect
      // with.
      if (exchange.request.path() != "/youtubei/v1/navigation/resolve_url" || exchange.response.status != 200) continue;
      // The scheme and host are cut off, because the test later asks this very path of the server.
      const std::string path = Pavona::Web::Url::split(exchange.request.body_text("url")).request_target();
      if (!path.starts_with("/c/") && !path.starts_with("/user/") && !path.starts_with("/@")) continue;
      // "/c/name" has two slashes and stays; "/c/name/videos" has three and is dropped, as is an
      // address with a query. Their redirects would carry more than the bare "/channel/<id>" that
      // the test of the recorded addresses expects.
      if (std::count(path.begin(), path.end(), '/') > 2 || path.find('?') != std::string::npos) continue;
      const json::value answer = Json::parse(exchange.response.body);
      // dig gives null where the path does not exist, as when the address resolves to something
      // other than a browse page; such answers are passed over and do not fail the set-up.
      const json::value* id = Json::dig(answer, {"endpoint", "browseEndpoint", "browseId"});
      if (id && id->is_string() && id->as_string().starts_with("UC")) kept.push_back(exchange);
    }
    return kept;
  }();
  return all;
}

// What a page says, without its markup: enough to tell an error page's message.
std::string body_text(const std::string& page) {
  // Searched in the raw page and not in the parsed document, so that the " (no body)" note speaks
  // of what the server really sent. The text itself is cut at 1500 characters to keep failure
  // messages readable.
  const std::size_t body = page.find("<body");
  return Xml::Document::parse_html(page).xpath_string("normalize-space(//body)").substr(0, 1500) +
         (body == std::string::npos ? " (no body)" : "");
}

// One fake platform and one server serve a whole suite. ChannelMatrix and ChannelRedirects derive
// from this class and are suites of their own, so the set-up and tear-down below run again for
// each of them.
class ChannelPages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A copy, since recorded() is shared with the suites that run later and must not grow with
    // what is added here.
    std::vector<PlatformExchange> served = recorded().exchanges;
    for (const PlatformExchange& exchange : recorded_resolutions()) served.push_back(exchange);
    for (PlatformExchange& exchange : handmade_exchanges()) served.push_back(std::move(exchange));
    // The platform has to exist first: the server's environment, which tells it where to send its
    // requests, comes from the fake.
    platform = new ContentTest::RecordedPlatform(served);
    server = new StartupTest::ReadyServer(platform->fake().environment());
  }
  static void TearDownTestSuite() {
    // The server goes before the platform it sends its requests to. The pointers are then cleared,
    // because the next suite of this fixture assigns them afresh.
    delete server;
    delete platform;
    server = nullptr;
    platform = nullptr;
  }
  static HttpTest::Reply get(const std::string& target) { return server->ask("GET", target); }
  // For pages that must answer 200. The checks are EXPECTs, since an ASSERT cannot be used in a
  // function that returns a value; after a failure the caller still gets the parsed error page,
  // and its own checks are likely to fail as well. Tests of other statuses use get().
  static Xml::Document page(const std::string& target) {
    const HttpTest::Reply reply = get(target);
    EXPECT_EQ(reply.status, 200) << target << ": " << body_text(reply.body);
    // "text/html" is nine characters, so a charset after it does not matter.
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html") << target;
    return Xml::Document::parse_html(reply.body);
  }
  // The platform requests that asking `target` costs, in order ("<path> <field>=<value>").
  // `headers`: more header lines of the request.
  static std::vector<std::string> requests_of(const std::string& target, HttpTest::Reply* reply = nullptr,
                                              const std::string& headers = {}) {
    // The cost is found by position: whatever the fake's log holds beyond this length after the
    // answer belongs to `target`. This holds only while nothing else asks the server at the same
    // time.
    const std::size_t before = platform->fake().requests().size();
    const HttpTest::Reply got = server->ask("GET", target, headers);
    if (reply) *reply = got;
    std::vector<std::string> asked;
    const std::vector<TestSupport::RequestLogEntry> log = platform->fake().requests();
    for (std::size_t i = before; i < log.size(); ++i) {
      // Requests to the image hosts are left out, so the counts in the tests speak of the
      // platform's pages and API alone.
      if (log[i].host == "yt3.ggpht.com" || log[i].host.ends_with("ytimg.com")) continue;
      // The value is cut at 300 characters, so two requests that differ only beyond that point
      // look the same to the tests.
      asked.push_back(log[i].key.path + " " + log[i].key.field + "=" + log[i].key.value.substr(0, 300));
    }
    return asked;
  }

  // Shared by the derived suites too. They are valid only between SetUpTestSuite and
  // TearDownTestSuite, so code that builds test parameters cannot use them.
  static inline ContentTest::RecordedPlatform* platform = nullptr;
  static inline StartupTest::ReadyServer* server = nullptr;
};

std::vector<std::string> strings(const Xml::Document& doc, const std::string& xpath) {
  std::vector<std::string> out;
  // string(.) joins the text of all descendants, so a label reads the same whether it stands in a
  // link, in bold or plain. Where bold matters, marked() is used.
  for (const Xml::Node& node : doc.xpath_nodes(xpath)) out.push_back(node.xpath_string("string(.)"));
  return out;
}
std::vector<std::string> hrefs(const Xml::Document& doc, const std::string& xpath) {
  std::vector<std::string> out;
  // A node without the attribute adds an empty string and is not left out, so the length of the
  // list is the number of matches.
  for (const Xml::Node& node : doc.xpath_nodes(xpath)) out.push_back(node.attribute("href").value_or(""));
  return out;
}

// "v:" + id of each video card, "p:" + id of each playlist card and "c:" + id of each
// channel card of the grid, in order, by the link of the card's title (else its first link).
std::vector<std::string> grid_ids(const Xml::Document& doc) {
  std::vector<std::string> ids;
  // The class is matched as a whole string, so a change in the order or number of the card's
  // classes leaves the grid empty here.
  for (const Xml::Node& card : doc.xpath_nodes("//div[@class='pure-g']/div[@class='pure-u-1 pure-u-md-1-4']")) {
    std::string href = card.xpath_string("string((.//div[@class='video-card-row']/a)[1]/@href)");
    if (href.empty()) href = card.xpath_string("string((.//a[@href])[1]/@href)");
    // Without a '?' find gives npos, and npos + 1 wraps to 0, so `query` is then the whole link.
    // That does no harm: the branches that read it have matched a '?' already.
    const std::string query = href.substr(href.find('?') + 1);
    if (href.starts_with("/watch?")) {
      ids.push_back("v:" + std::string(Pavona::Web::QueryParams::parse(query).get("v").value_or("")));
    } else if (href.starts_with("/playlist?") || href.starts_with("/mix?")) {
      // Playlists and mixes both name their id in "list" and share one prefix, so the tests do not
      // tell them apart.
      ids.push_back("p:" + std::string(Pavona::Web::QueryParams::parse(query).get("list").value_or("")));
    } else if (href.starts_with("/channel/")) {
      // Nine is the length of "/channel/". The id is decoded so that it can be compared with an id
      // as the platform writes it.
      ids.push_back("c:" + Percent::decode(href.substr(9)));
    } else {
      // An unexpected link is kept under "?", so a comparison fails with the link in its message
      // and the list does not silently get shorter.
      ids.push_back("?" + href);
    }
  }
  return ids;
}

// The token of the page's next-page link, nothing without one.
std::optional<std::string> next_token(const Xml::Document& doc) {
  // The brackets make [1] pick the first link of the whole page; without them it would pick the
  // first in each container.
  const std::vector<std::string> next = hrefs(doc, "(//div[contains(@class,'page-next-container')]/a)[1]");
  if (next.empty()) return std::nullopt;
  // From "/channel/X?continuation=abc" this leaves "continuation=abc".
  const std::string query = next[0].substr(next[0].find('?') + 1);
  const Pavona::Web::QueryParams params = Pavona::Web::QueryParams::parse(query);
  const std::optional<std::string_view> token = params.get("continuation");
  // The view is copied into a string of its own, because `query` and `params` end with this
  // function.
  return token ? std::optional<std::string>(std::string(*token)) : std::nullopt;
}

std::size_t count(const Xml::Document& doc, const std::string& xpath) { return doc.xpath_nodes(xpath).size(); }

std::string proxied(const std::string& url) { return "/ggpht" + Pavona::Web::Url::split(url).request_target(); }

// --- recorded channels ----------------------------------------------------------------------

// Every recorded channel's page: the status its recording calls for; for a channel, the name
// and avatar of its recording, the videos tab in bold, and the tab links the recording names.
TEST_F(ChannelPages, EveryRecordedChannelShowsItsHeader) {
  // Counts the channels whose header was really compared; at zero the test reports itself skipped
  // and does not pass on nothing.
  std::size_t shown = 0;
  std::set<std::string> asked;
  for (const ChannelPage& recorded_page : recorded().pages) {
    // A channel may be recorded once for each of its tabs. Its main page is asked once, and the
    // first recording met sets what is expected.
    if (!asked.insert(recorded_page.ucid).second) continue;
    SCOPED_TRACE(recorded_page.page->case_name + " " + recorded_page.ucid);
    const Outcome outcome = ChannelsTest::expected_outcome(*recorded_page.page);
    const HttpTest::Reply reply = get("/channel/" + recorded_page.ucid);
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    // An ASSERT inside the loop leaves the whole test, so the channels after this one are not
    // checked either.
    ASSERT_EQ(reply.status, ChannelsTest::expected_status(outcome)) << reply.body.substr(0, 2000);
    if (const std::optional<std::string> alert = ChannelsTest::recorded_alert(*recorded_page.page)) {
      // No channel: the message page with the platform's reason, as it gives it.
      const Xml::Document doc = Xml::Document::parse_html(reply.body);
      // Compared with "0" as text, because xpath_string gives the number that count() finds as a
      // string.
      EXPECT_EQ(doc.xpath_string("count(//div[@class='error_message'])"), "0") << reply.body;
      EXPECT_NE(doc.xpath_string("normalize-space(//div[@class='h-box'][1])").find(*alert), std::string::npos)
          << reply.body;
    }
    // Everything below reads the header of a channel page, which the other statuses do not have.
    if (reply.status != 200) continue;
    ++shown;
    const Xml::Document doc = Xml::Document::parse_html(reply.body);
    const json::value document = Json::parse(recorded_page.page->response.body);
    std::string name;
    std::string avatar;
    // An age-gated answer carries its name under another key than ordinary metadata does
    // ("channelTitle", not "title"), so the gate is looked for first.
    if (const json::value* gate = ChannelsTest::recorded_age_gate(document)) {
      name = gate->at("channelTitle").as_string();
      avatar = gate->at_pointer("/avatar/thumbnails/0/url").as_string();
    } else if (const json::value* metadata = Json::dig(document, {"metadata", "channelMetadataRenderer"})) {
      name = metadata->at("title").as_string();
      avatar = metadata->at_pointer("/avatar/thumbnails/0/url").as_string();
    }
    // The name stays empty when the recording has neither a gate nor metadata, as with a generated
    // channel. Nothing recorded can then be compared, and only the checks after this block apply.
    if (!name.empty()) {
      EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-name'])"), name);
      EXPECT_EQ(doc.xpath_string("string(//title)"), name + " - Pavona");
      EXPECT_EQ(doc.xpath_string("string(//div[@class='channel-profile']/img/@src)"), proxied(avatar));
    }
    // The subscribe button shows a count; the page links the channel's feed.
    EXPECT_NE(doc.xpath_string("string(//*[@id='subscribe'])").find(" | "), std::string::npos);
    EXPECT_EQ(count(doc, "//a[starts-with(@href,'/feed/channel/')]"), 1u);
    // The tab row: a cell per tab of the recording that the server shows.
    std::set<std::string> recorded_tabs;
    // An entry of the tab list without a tabRenderer title is passed over; dig gives null for it.
    if (const json::value* tabs = Json::dig(document, {"contents", "twoColumnBrowseResultsRenderer", "tabs"})) {
      for (const json::value& tab : tabs->as_array()) {
        const json::value* title = Json::dig(tab, {"tabRenderer", "title"});
        if (title) recorded_tabs.insert(std::string(title->as_string()));
      }
    }
    const std::size_t cells = count(doc, "//div[@class='pure-u-1-2'][1]/div[@class='pure-u-1 pure-md-1-3']");
    EXPECT_GE(cells, 1u);  // the platform link at least (no switch link to a stand-in switcher)
    EXPECT_EQ(count(doc, "//a[contains(@href, '.example')]"), 0u);
    // The address names no tab, so the page opens on the videos tab: exactly one cell of the row
    // is bold, and it is "Videos". A channel whose recording names no such tab is not held to
    // this.
    if (recorded_tabs.contains("Videos") && outcome == Outcome::Channel) {
      EXPECT_EQ(strings(doc, "//div[@class='pure-g h-box']/div[@class='pure-u-1-2'][1]/div/b"),
                std::vector<std::string>{"Videos"});
    }
  }
  if (shown == 0) GTEST_SKIP() << "no recorded channel page describes a channel";
}

// Every recorded tab page: the grid lists the recorded entries in order and links the page
// after, with the token the recording goes on with.
TEST_F(ChannelPages, EveryRecordedTabListsItsEntriesAndItsNextPage) {
  // Counts only the tabs that listed something, so a run in which every list is empty ends as
  // skipped.
  std::size_t tabs = 0;
  for (const ChannelPage& recorded_page : recorded().pages) {
    const std::string& tab = recorded_page.tab;
    // The recorded pages of other tabs are not compared with a grid here; the hand-made rows of
    // matrix() cover podcasts, releases, courses and channels.
    if (tab != "videos" && tab != "shorts" && tab != "streams" && tab != "playlists") continue;
    if (ChannelsTest::expected_outcome(*recorded_page.page) != Outcome::Channel) continue;
    // Generated channels answer their videos tab with playlists, so they have a test of their own
    // below.
    if (!Json::parse(recorded_page.page->response.body).as_object().contains("metadata")) continue;
    SCOPED_TRACE(recorded_page.page->case_name + " " + recorded_page.ucid + " " + tab);
    const Xml::Document doc = page("/channel/" + recorded_page.ucid + "/" + tab);
    std::vector<std::string> want = ChannelsTest::recorded_ids(recorded_page.page->response.body);
    std::optional<std::string> next = ChannelsTest::recorded_next_token(recorded_page.page->response.body);
    // Some tabs join two pages of the platform into one of the server's. The expected grid is then
    // both lists one after the other, and the expected link is the token of the second page, as
    // the first one's token has been used up.
    if (ChannelsTest::reads_two_pages(tab) && next) {
      if (recorded_page.next_page) {
        for (const std::string& id : ChannelsTest::recorded_ids(recorded_page.next_page->response.body))
          want.push_back(id);
        next = ChannelsTest::recorded_next_token(recorded_page.next_page->response.body);
      } else {
        next.reset();  // the list ends after the recorded page
      }
    }
    if (tab == "playlists") {
      // The playlists tab is held to the playlists of its recording; entries of other kinds are
      // taken out of the expected list.
      std::erase_if(want, [](const std::string& id) { return !id.starts_with("p:"); });
    }
    EXPECT_EQ(grid_ids(doc), want);
    EXPECT_EQ(next_token(doc), next);
    // The tab is bold in the tab row when the recording names it among the channel's tabs.
    const std::string label = tab == "streams"  ? "Livestreams"
                              : tab == "videos" ? "Videos"
                              : tab == "shorts" ? "Shorts"
                                                : "Playlists";
    // The server's label and the platform's title differ for one tab: "streams" is "Livestreams"
    // in the server's row but "Live" in the recording. For the other three they are the same word.
    const std::string title = tab == "streams" ? "Live" : label;
    const json::value recorded_document = Json::parse(recorded_page.page->response.body);
    const json::value* tab_titles =
        Json::dig(recorded_document, {"contents", "twoColumnBrowseResultsRenderer", "tabs"});
    // Stays true once a title matches, whatever tabs come after it.
    bool listed = false;
    if (tab_titles) {
      for (const json::value& entry : tab_titles->as_array()) {
        const json::value* name = Json::dig(entry, {"tabRenderer", "title"});
        listed = listed || (name && name->as_string() == title);
      }
    }
    // The grid is shown either way, but a tab that the recording does not name has no cell to be
    // bold, so an empty list is expected for it.
    EXPECT_EQ(strings(doc, "//div[@class='pure-g h-box']/div[@class='pure-u-1-2'][1]/div/b"),
              listed ? std::vector<std::string>{label} : std::vector<std::string>{});
    if (!want.empty()) ++tabs;
  }
  if (tabs == 0) GTEST_SKIP() << "no recorded channel tab lists an entry";
}

// A channel the platform generates: its videos tab lists playlists only, in the sort of
// playlists, from one platform request beside the channel's.
TEST_F(ChannelPages, RecordedGeneratedChannelsListTheirPlaylists) {
  // Counts the recordings of the generated kind, so that the test is skipped when there are none.
  std::size_t generated = 0;
  for (const ChannelPage& recorded_page : recorded().pages) {
    if (ChannelsTest::expected_outcome(*recorded_page.page) != Outcome::Channel) continue;
    if (Json::parse(recorded_page.page->response.body).as_object().contains("metadata")) continue;
    SCOPED_TRACE(recorded_page.page->case_name + " " + recorded_page.ucid);
    ++generated;
    HttpTest::Reply reply;
    // One request gives both the list of what it cost and the page itself; asking twice would
    // double the platform's log.
    const std::vector<std::string> asked = requests_of("/channel/" + recorded_page.ucid, &reply);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 2000);
    // An ASSERT, because the next line reads the second entry.
    ASSERT_EQ(asked.size(), 2u);
    // The fake keys a browse request by its id and its params, joined by a line break. This is the
    // request that Recorded::served() re-keyed the channel's page for; with other params the
    // platform would have no such answer.
    EXPECT_EQ(asked[1], "/youtubei/v1/browse browseId=" + recorded_page.ucid + "\n" + playlists_params_last());
    const Xml::Document doc = Xml::Document::parse_html(reply.body);
    // An empty grid passes: the check is that whatever is listed is a playlist.
    for (const std::string& id : grid_ids(doc)) EXPECT_TRUE(id.starts_with("p:")) << id;
    // strings() ignores bold, so this fixes the three sorts and their order but not which one is
    // chosen; the row "generated_videos" of matrix() does that.
    EXPECT_EQ(strings(doc, "//div[@class='pure-g'][@style='text-align:end']/div"),
              (std::vector<std::string>{"last", "oldest", "newest"}));
  }
  if (generated == 0) GTEST_SKIP() << "no recorded generated channel";
}

// --- the kinds of channel, tab by tab ---------------------------------------------------------

struct MatrixRow {
  // Becomes the end of the test's name, so it has to be unique and made of letters, digits and
  // underscores. It also steers the test: a name that contains "community" skips the checks of the
  // pagination script and the grid.
  std::string name;
  std::string target;
  int status;
  // Nothing means that the answer must carry no Location header at all. With a value the answer
  // must have an empty body, and the fields after this one are not looked at.
  std::optional<std::string> location;
  std::vector<std::string> sort_row;   // the texts of the sort row, bold ones as "*text*"
  std::vector<std::string> tab_links;  // the tab cells, bold ones as "*label*"
  bool preview_head;                   // the videos tab's meta elements and feed link
  std::vector<std::string> grid;       // the grid's entries
  // Counted as requests_of() counts: without images, and with a repeated request counted each
  // time.
  std::size_t platform_requests;
};

// Reads a row of cells that hold either a bold text or a link. "*Videos*" stands for the chosen
// one and "Shorts" for one to choose; a cell with neither gives an empty string.
std::vector<std::string> marked(const Xml::Document& doc, const std::string& xpath) {
  std::vector<std::string> out;
  for (const Xml::Node& cell : doc.xpath_nodes(xpath)) {
    const std::string bold = cell.xpath_string("string(b)");
    out.push_back(bold.empty() ? cell.xpath_string("string(a)") : "*" + bold + "*");
  }
  return out;
}

// The labels in the order in which the row shows them, as the comparison is by position. Releases
// and courses are not among them, so the rows for those two pages expect no bold cell.
const std::vector<std::string> kNormalTabs = {"Videos",    "Shorts", "Livestreams", "Podcasts",
                                              "Playlists", "Posts",  "Channels"};
// Works on its own copy of the list. From "Shorts" it makes "*Shorts*"; a label that is not in the
// list leaves every cell as it was.
std::vector<std::string> tabs_with_bold(std::vector<std::string> tabs, const std::string& bold) {
  for (std::string& tab : tabs) {
    if (tab == bold) tab.insert(0, "*").append("*");
  }
  return tabs;
}
std::vector<std::string> v(std::initializer_list<std::string> ids) { return ids; }

// Called when GoogleTest registers its tests, before any set-up has run, so the rows may use
// constants but not the server or the platform.
std::vector<MatrixRow> matrix() {
  const std::string n = "/channel/" + kNormal;
  const std::string g = "/channel/" + kGenerated;
  const std::string a = "/channel/" + kGated;
  const std::string m = "/channel/" + kMoved;
  const std::string x = "/channel/" + kMissing;
  const std::string f = "/channel/" + kFailing;
  // Without a sort_by, videos, shorts and streams are sorted by "newest". The values are read in
  // any case, as "Popular" and "OLDEST" below show. The playlists tab of a normal channel marks no
  // sort until one is asked for, while a generated channel marks "last" from the start.
  const std::vector<std::string> video_sorts = {"*newest*", "oldest", "popular"};
  // The third video comes from the platform's second page, which the videos tab adds to its first.
  // Hence three requests in those rows: the channel, the tab and the page after it.
  const std::vector<std::string> nv = {"v:normalvid01", "v:normalvid02", "v:normalvid03"};
  // The request counts show how far the server gets. A redirect read from the address alone costs
  // 0, one that has to know the channel costs 1, and a tab costs the channel and itself, 2. A
  // failed request is repeated once: "tab_fails" is 1 + 2 = 3, and "second_page_fails" is 1 + 1 +
  // 2 = 4 yet answers 200 with the first page's video. For a moved channel only the id in the path
  // changes: the old id in the query's x stays.
  std::vector<MatrixRow> rows = {
      {"normal_main", n, 200, {}, video_sorts, tabs_with_bold(kNormalTabs, "Videos"), true, nv, 3},
      {"normal_home", n + "/home", 200, {}, video_sorts, tabs_with_bold(kNormalTabs, "Videos"), true, nv, 3},
      {"normal_videos", n + "/videos", 200, {}, video_sorts, tabs_with_bold(kNormalTabs, "Videos"), true, nv, 3},
      {"normal_videos_popular",
       n + "/videos?sort_by=Popular",
       200,
       {},
       {"newest", "oldest", "*popular*"},
       tabs_with_bold(kNormalTabs, "Videos"),
       true,
       nv,
       3},
      {"normal_shorts",
       n + "/shorts",
       200,
       {},
       video_sorts,
       tabs_with_bold(kNormalTabs, "Shorts"),
       false,
       v({"v:normalshort"}),
       2},
      {"normal_streams",
       n + "/streams",
       200,
       {},
       video_sorts,
       tabs_with_bold(kNormalTabs, "Livestreams"),
       false,
       v({"v:normalstrea"}),
       2},
      {"normal_playlists",
       n + "/playlists",
       200,
       {},
       {"last", "oldest", "newest"},
       tabs_with_bold(kNormalTabs, "Playlists"),
       false,
       v({"p:PLnormal1"}),
       2},
      {"normal_playlists_oldest",
       n + "/playlists?sort_by=OLDEST",
       200,
       {},
       {"last", "*oldest*", "newest"},
       tabs_with_bold(kNormalTabs, "Playlists"),
       false,
       v({"p:PLnormal1"}),
       2},
      {"normal_podcasts",
       n + "/podcasts?sort_by=oldest",
       200,
       {},
       {},
       tabs_with_bold(kNormalTabs, "Podcasts"),
       false,
       v({"p:PLpodcast1"}),
       2},
      {"normal_releases", n + "/releases", 200, {}, {}, kNormalTabs, false, {}, 2},
      {"normal_courses", n + "/courses", 200, {}, {}, kNormalTabs, false, v({"p:PLcourse01"}), 2},
      {"normal_channels",
       n + "/channels",
       200,
       {},
       {},
       tabs_with_bold(kNormalTabs, "Channels"),
       false,
       v({"c:UCrelatedrelatedrelated1"}),
       2},
      {"normal_community", n + "/community", 200, {}, {}, tabs_with_bold(kNormalTabs, "Posts"), false, {}, 2},
      {"normal_posts", n + "/posts?continuation=x", 302, n + "/community", {}, {}, false, {}, 0},
      // A channel id that reads "posts" stays the channel's id.
      {"posts_named_posts", "/channel/posts/posts", 302, "/channel/posts/community", {}, {}, false, {}, 0},
      {"normal_post_link", n + "/community?lb=a+b%2Fc", 302, "/post/a+b%2Fc?ucid=" + kNormal, {}, {}, false, {}, 1},
      {"normal_about", n + "/about?x=1", 302, n, {}, {}, false, {}, 1},
      {"normal_other_path", n + "/foo/bar?x=1", 302, n, {}, {}, false, {}, 0},
      {"generated_videos",
       g,
       200,
       {},
       {"*last*", "oldest", "newest"},
       v({"*Videos*", "Channels"}),
       true,
       v({"p:PLgeneratA", "p:PLgeneratC"}),
       2},
      {"generated_shorts", g + "/shorts", 302, g, {}, {}, false, {}, 1},
      {"generated_playlists", g + "/playlists?sort_by=oldest", 302, g, {}, {}, false, {}, 1},
      {"generated_channels", g + "/channels", 302, g, {}, {}, false, {}, 1},
      {"generated_community", g + "/community", 302, g, {}, {}, false, {}, 1},
      {"gated_videos",
       a + "?sort_by=oldest&continuation=anything",
       200,
       {},
       {},
       v({"*Videos*", "Shorts", "Livestreams"}),
       true,
       v({"v:gatedvideo1"}),
       3},
      // A playlist the platform does not answer is asked twice (the client's one retry).
      {"gated_shorts", a + "/shorts", 200, {}, {}, v({"Videos", "*Shorts*", "Livestreams"}), false, {}, 3},
      {"gated_streams", a + "/streams", 200, {}, {}, v({"Videos", "Shorts", "*Livestreams*"}), false, {}, 3},
      {"moved_videos",
       m + "/videos?sort_by=oldest&x=" + kMoved,
       302,
       "/channel/" + kMovedTo + "/videos?sort_by=oldest&x=" + kMoved,
       {},
       {},
       false,
       {},
       1},
      {"moved_main", m, 302, "/channel/" + kMovedTo, {}, {}, false, {}, 1},
      {"moved_community", m + "/community", 302, "/channel/" + kMovedTo + "/community", {}, {}, false, {}, 1},
      {"moved_about", m + "/about", 302, "/channel/" + kMovedTo + "/about", {}, {}, false, {}, 1},
      {"missing_videos", x, 404, {}, {}, {}, false, {}, 1},
      {"missing_playlists", x + "/playlists", 404, {}, {}, {}, false, {}, 1},
      {"missing_community", x + "/community", 404, {}, {}, {}, false, {}, 1},
      // The platform refusing the channel (its 503): the platform client's information error, 500.
      {"failing_videos", f, 500, {}, {}, {}, false, {}, 2},
      {"failing_streams", f + "/streams", 500, {}, {}, {}, false, {}, 2},
      {"failing_channels", f + "/channels", 500, {}, {}, {}, false, {}, 2},
      {"second_page_fails",
       "/channel/" + kSecondFails,
       200,
       {},
       video_sorts,
       v({"*Videos*"}),
       true,
       v({"v:secondfail1"}),
       4},
      // A tab the platform has nothing for (its 404), and one it fails on (its 503): the error page
      // of the information error the platform client raises, 500.
      {"tab_refused", "/channel/" + kSecondFails + "/playlists", 500, {}, {}, {}, false, {}, 3},
      {"tab_fails", "/channel/" + kSecondFails + "/podcasts", 500, {}, {}, {}, false, {}, 3},
      {"normal_post_link_empty", n + "/community?lb=", 302, "/post/?ucid=" + kNormal, {}, {}, false, {}, 1},
  };
  return rows;
}

// A suite of its own, so it gets its own server and platform from the inherited set-up.
class ChannelMatrix : public ChannelPages, public testing::WithParamInterface<MatrixRow> {};

TEST_P(ChannelMatrix, AnswersAsItsKindAndTabSay) {
  const MatrixRow& row = GetParam();
  HttpTest::Reply reply;
  // The status, headers and body checked below come from the same request that is counted.
  const std::vector<std::string> asked = requests_of(row.target, &reply);
  EXPECT_EQ(reply.status, row.status) << reply.body.substr(0, 3000);
  EXPECT_EQ(reply.header("Location"), row.location);
  EXPECT_EQ(asked.size(), row.platform_requests) << testing::PrintToString(asked);
  // For a redirect the body has to be empty, and there is nothing more to compare.
  if (row.location) {
    EXPECT_EQ(reply.body, "");
    return;
  }
  EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  if (row.status != 200) {
    // The error page, never a channel page begun.
    EXPECT_EQ(count(doc, "//div[@class='channel-profile']"), 0u);
    return;
  }
  EXPECT_EQ(marked(doc, "//div[@class='pure-g'][@style='text-align:end']/div"), row.sort_row);
  std::vector<std::string> tabs = marked(doc, "//div[@class='pure-g h-box']/div[@class='pure-u-1-2'][1]/div");
  // The platform link and, with a published switcher, the switch link come before the tabs.
  std::erase_if(tabs, [](const std::string& cell) {
    return cell == "View channel on YouTube" || cell == "Switch Pavona Instance";
  });
  EXPECT_EQ(tabs, row.tab_links);
  // The videos tab alone carries the preview elements and the link to the feed; the other tabs
  // must have none, not merely different ones.
  EXPECT_EQ(count(doc, "//head/meta[@property='og:title']"), row.preview_head ? 1u : 0u);
  EXPECT_EQ(count(doc, "//head/link[@type='application/rss+xml']"), row.preview_head ? 1u : 0u);
  EXPECT_EQ(count(doc, "//head/title"), 1u);
  // The feed's link is an alternate too but has a type, so not(@type) leaves just the link to the
  // platform's own page.
  EXPECT_EQ(count(doc, "//head/link[@rel='alternate'][not(@type)]"), 1u);
  // Decided by the row's name, not its target: the community pages show posts and have no grid of
  // cards.
  if (row.name.find("community") == std::string::npos) {
    EXPECT_EQ(count(doc, "//head/script[starts-with(@src,'/js/pagination.js')]"), 1u);
    EXPECT_EQ(grid_ids(doc), row.grid) << body_text(reply.body);
  }
}

// The name of the row is used as it stands, which gives tests such as
// "KindsAndTabs/ChannelMatrix.AnswersAsItsKindAndTabSay/normal_main".
INSTANTIATE_TEST_SUITE_P(KindsAndTabs, ChannelMatrix, testing::ValuesIn(matrix()),
                         [](const testing::TestParamInfo<MatrixRow>& info) { return info.param.name; });

TEST_F(ChannelPages, TheVideosTabGoesOnWithTheTokenOfItsSecondPage) {
  const Xml::Document first = page("/channel/" + kNormal);
  // The token "normal-page-2" was already used to fill this page, so the link must go on from the
  // page after it. Linking to page 2 would show its videos twice.
  EXPECT_EQ(next_token(first), "normal-page-3");
  EXPECT_EQ(count(first, "//div[contains(@class,'page-prev-container')]/a"), 0u);
  // A page asked with a token links back to the first page, and sends its token on (the
  // channel itself is read again first: nothing is kept of the first page).
  const std::vector<std::string> asked = requests_of("/channel/" + kNormal + "?continuation=normal-page-2");
  // An ASSERT, since the three entries are read by index below.
  ASSERT_EQ(asked.size(), 3u);
  // Only the beginning is compared, because the params of the request may follow the id.
  EXPECT_TRUE(asked[0].starts_with("/youtubei/v1/browse browseId=" + kNormal)) << asked[0];
  EXPECT_EQ(asked[1], "/youtubei/v1/browse continuation=normal-page-2");
  EXPECT_EQ(asked[2], "/youtubei/v1/browse continuation=normal-page-3");
  const Xml::Document later = page("/channel/" + kNormal + "?continuation=normal-page-2");
  EXPECT_EQ(hrefs(later, "(//div[contains(@class,'page-prev-container')]/a)[1]"),
            std::vector<std::string>{"/channel/" + kNormal});
  // Again two pages of the platform in one: the first video comes from "normal-page-2", the second
  // from "normal-page-3", and the link goes on with the token of the latter.
  EXPECT_EQ(grid_ids(later), (std::vector<std::string>{"v:normalvid03", "v:normalvid04"}));
  EXPECT_EQ(next_token(later), kNextToken);
  // When the second page fails, the first links to it.
  EXPECT_EQ(next_token(page("/channel/" + kSecondFails)), "second-fails-p2");
}

// Requests that differ only in what the page writes for each visitor (a cookie the server does
// not read, the browser, the language) each read the channel and its tab page again, as the
// first did: nothing is kept once a page is answered. Each is in its own language.
TEST_F(ChannelPages, AChannelIsReadAgainForEachVisitor) {
  const std::string target = "/channel/" + kNormal;
  HttpTest::Reply first;
  // The first visit sets the measure. That its requests and its grid are not empty is checked
  // before use, since two empty lists would compare equal and prove nothing.
  const std::vector<std::string> read = requests_of(target, &first, "Cookie: _visit=GA1.1.1\r\n");
  EXPECT_FALSE(read.empty());
  ASSERT_EQ(first.status, 200) << body_text(first.body);
  const std::vector<std::string> shown = grid_ids(Xml::Document::parse_html(first.body));
  EXPECT_FALSE(shown.empty());
  struct Visit {
    // Whole header lines, each with its own line end, as they are added to the request text.
    std::string headers;
    std::string lang;
  };
  // With neither Accept-Language nor a PREFS cookie the page is expected in "en-US"; "de-DE" is
  // served as "de". The last visit names its language in the cookie alone, whose JSON is
  // form-encoded to fit into a cookie value.
  const Visit visits[] = {
      {"Cookie: _visit=GA1.1.2\r\n", "en-US"},
      {"User-Agent: another browser\r\n", "en-US"},
      {"Accept-Language: de-DE,de;q=0.9\r\n", "de"},
      {"Cookie: _visit=GA1.1.3; PREFS=" + Percent::form_encode(R"({"locale":"fr"})") + "\r\n", "fr"},
  };
  for (const Visit& visit : visits) {
    SCOPED_TRACE(visit.headers);
    HttpTest::Reply reply;
    // Equal lists mean the same requests in the same order. Anything kept from an earlier visit
    // would leave a request out.
    EXPECT_EQ(requests_of(target, &reply, visit.headers), read);
    ASSERT_EQ(reply.status, 200) << body_text(reply.body);
    const Xml::Document doc = Xml::Document::parse_html(reply.body);
    EXPECT_EQ(grid_ids(doc), shown);
    EXPECT_EQ(doc.xpath_string("string(/html/@lang)"), visit.lang);
  }
}

// --- posts ------------------------------------------------------------------------------------

TEST_F(ChannelPages, TheCommunityPageShowsThePostsAndTheirData) {
  const Xml::Document doc = page("/channel/" + kNormal + "/community");
  // string() gives the text after entities are decoded, and leaves out tags. The hostile text is
  // found whole only if the page wrote it escaped.
  EXPECT_NE(doc.xpath_string("string(//div[@id='comments'])").find(kHostileText), std::string::npos);
  const json::value data = Json::parse(doc.xpath_string("string(//script[@id='community_data'])"));
  EXPECT_EQ(data.at("ucid").as_string(), kNormal);
  // The placeholder is still unfilled: the page hands over a pattern, not a finished text.
  EXPECT_EQ(data.at("comments_text").as_string(), "View {commentCount} comments");
  EXPECT_TRUE(data.at("preferences").is_object());
  EXPECT_EQ(doc.xpath_string("string(//head/title)"), kHostileText + " - Pavona");
  EXPECT_EQ(hrefs(doc, "//head/link[@rel='alternate']"),
            std::vector<std::string>{"https://www.youtube.com/channel/" + kNormal + "/community"});
}

// Each post links its own page by the count of its replies, none counted included.
TEST_F(ChannelPages, EachPostLinksItsRepliesByTheirCount) {
  const Xml::Document doc = page("/channel/" + kCounted + "/community");
  for (const CountedPost& post : counted_posts()) {
    SCOPED_TRACE(post.id);
    const std::string href = "/post/" + std::string(post.id) + "?ucid=" + kCounted;
    // Expects exactly one such link for each post, with the text that belongs to its count.
    EXPECT_EQ(strings(doc, "//div[@id='comments']//a[@href='" + href + "']"), std::vector<std::string>{post.link_text});
  }
}

// A posts tab that answers a message: the whole page with the message, as text, in place of the
// posts, and the status 500.
TEST_F(ChannelPages, ACommunityMessageShowsInThePageAsText) {
  // get() and not page(), because page() would report the status 500 as a failure.
  const HttpTest::Reply reply = get("/channel/" + kMessage + "/community");
  EXPECT_EQ(reply.status, 500);
  const Xml::Document doc = Xml::Document::parse_html(reply.body);
  EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-name'])"), "Message");
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/p)"), kHostileText);
  EXPECT_EQ(count(doc, "//div[@id='comments']"), 0u);
  // The data element is written even though the posts are not, so the page keeps its frame around
  // the message.
  EXPECT_EQ(count(doc, "//script[@id='community_data']"), 1u);
  EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos);
}

TEST_F(ChannelPages, APostPageShowsThePostWithItsNoScriptLink) {
  // With the channel given in the address, the post is the only thing to ask for.
  std::vector<std::string> asked = requests_of("/post/" + kPostId + "?ucid=" + kNormal);
  EXPECT_EQ(asked.size(), 1u) << testing::PrintToString(asked);
  const Xml::Document doc = page("/post/" + kPostId + "?ucid=" + kNormal);
  EXPECT_NE(doc.xpath_string("string(//div[@id='post'])").find(kHostileText), std::string::npos);
  // The link repeats the page's own address and adds nojs=1, so a visitor without scripts gets the
  // comments from the server.
  EXPECT_EQ(doc.xpath_string("string(//div[@id='comments']/noscript/a/@href)"),
            "/post/" + kPostId + "?ucid=" + kNormal + "&nojs=1");
  const json::value data = Json::parse(doc.xpath_string("string(//script[@id='video_data'])"));
  EXPECT_EQ(data.at("id").as_string(), kPostId);
  EXPECT_EQ(data.at("ucid").as_string(), kNormal);
  EXPECT_EQ(data.at("base_url").as_string(), "/api/v1/post/" + kPostId + "/comments");
  EXPECT_EQ(doc.xpath_string("string(//head/title)"), "Pavona");

  // Without the channel, the post's address is resolved first.
  asked = requests_of("/post/" + kOtherPostId);
  // Resolving the address gives the channel's id, which the post request then needs; the count is
  // asserted because an entry is read by index.
  ASSERT_EQ(asked.size(), 2u) << testing::PrintToString(asked);
  EXPECT_EQ(asked[0], "/youtubei/v1/navigation/resolve_url url=https://www.youtube.com/post/" + kOtherPostId);
  const Xml::Document resolved = page("/post/" + kOtherPostId);
  // The address named no channel, so this id can only come from the resolution.
  EXPECT_EQ(Json::parse(resolved.xpath_string("string(//script[@id='video_data'])")).at("ucid").as_string(), kNormal);

  // Without scripts the comments are written into the page, from one more platform request.
  asked = requests_of("/post/" + kPostId + "?ucid=" + kNormal + "&nojs=1");
  EXPECT_EQ(asked.size(), 2u) << testing::PrintToString(asked);
  const Xml::Document nojs = page("/post/" + kPostId + "?ucid=" + kNormal + "&nojs=1");
  EXPECT_EQ(count(nojs, "//div[@id='post']/following-sibling::hr"), 1u);
  // The link for visitors without scripts is gone once the comments are in the page.
  EXPECT_EQ(count(nojs, "//div[@id='comments']/noscript"), 0u);
  // "true" is no no-script mode.
  EXPECT_EQ(requests_of("/post/" + kPostId + "?ucid=" + kNormal + "&nojs=true").size(), 1u);

  const HttpTest::Reply refused = get("/post/" + kBadPostId);
  // An id of the wrong form is refused with the status 400 and a message, unlike an unknown
  // channel, which gives a 404.
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("Invalid post ID"), std::string::npos);
}

// --- redirects --------------------------------------------------------------------------------

struct RedirectCase {
  // The end of the test's name: unique, and made of letters, digits and underscores.
  std::string name;
  std::string target;
  int status;
  // Nothing for the error answers, which must not carry a Location header.
  std::optional<std::string> location;
};

std::vector<RedirectCase> redirects() {
  const std::string b = "/channel/" + kBrandChannel;
  // A tab survives the redirect only in its exact lower-case spelling: "/Videos" and "/featured"
  // lead to the bare channel. Of a user address the query stays, without its "user" field and with
  // both values of a repeated "b". The encoded line break of a profile name stays encoded in the
  // Location, so it cannot start a header of its own. For a live address the rest of the query
  // follows the video's id.
  std::vector<RedirectCase> cases = {
      {"custom_name", "/c/somename", 302, b},
      {"custom_name_tab", "/c/somename/videos", 302, b + "/videos"},
      {"handle", "/@somehandle", 302, b},
      {"handle_tab_in_capitals", "/@somehandle/Videos", 302, b},
      {"handle_unknown_tab", "/@somehandle/featured", 302, b},
      {"user_name_query", "/user/somename?user=n&b=1&b=2", 302, b + "?b=1&b=2"},
      {"attribution_link", "/attribution_link?a=1&a=2&u=/watch?v=x", 302, b},
      {"resolved_to_a_video", "/c/avideo", 404, {}},
      {"resolution_refused", "/c/refused", 404, {}},
      {"profile_without_query", "/profile", 404, {}},
      {"profile_without_user", "/profile/x?x=1", 404, {}},
      {"profile", "/profile?user=abc&x=1", 302, "/user/abc?user=abc&x=1"},
      {"profile_empty_user", "/profile?user=", 302, "/user/?user="},
      {"profile_line_break", "/profile?user=a%0D%0ALocation:x", 302,
       "/user/a%0D%0ALocation%3Ax?user=a%0D%0ALocation%3Ax"},
      // A channel id that is none is refused before any page is named.
      {"other_channel_path_blank", "/channel/a%20b/foo", 400, std::nullopt},
      {"other_channel_path_markup", "/channel/%3Cb%3E/x/y", 400, std::nullopt},
      {"live_last_page_answered", "/channel/livechan/live", 302, "/channel/livechan"},
      {"live_video", "/user/onlychan/live?t=30&q=a+b", 302, "/watch?v=onlyvideo01&t=30&q=a+b"},
      {"live_none", "/user/nolive/live", 302, "/channel/nolive"},
      {"live_ids_of_other_lengths", "/c/shortid/live", 302, "/channel/shortid"},
  };
  // The tab names that a handle's address may carry over, each expected back unchanged:
  // "/@somehandle/videos" leads to the channel's "/videos".
  for (const char* tab : {"home", "videos", "shorts", "streams", "podcasts", "releases", "courses", "playlists",
                          "community", "channels", "about", "posts"}) {
    cases.push_back({std::string("handle_tab_") + tab, std::string("/@somehandle/") + tab, 302, b + "/" + tab});
  }
  return cases;
}

// Like ChannelMatrix, a suite of its own with its own server and platform.
class ChannelRedirects : public ChannelPages, public testing::WithParamInterface<RedirectCase> {};

TEST_P(ChannelRedirects, LeadWhereTheAddressSays) {
  const RedirectCase& c = GetParam();
  const HttpTest::Reply reply = get(c.target);
  EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 2000);
  // Compares two optionals, so an unexpected header fails as much as one that is not there.
  EXPECT_EQ(reply.header("Location"), c.location);
  // The 404 cases share one message page; those with 400 are held to their status and the absent
  // Location only.
  if (c.status == 404) {
    EXPECT_EQ(reply.header("Content-Type").value_or("").substr(0, 9), "text/html");
    EXPECT_NE(reply.body.find("This channel does not exist."), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, ChannelRedirects, testing::ValuesIn(redirects()),
                         [](const testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

TEST_F(ChannelPages, ABrandAddressAsksThePlatformWithItsOwnQueryOnly) {
  const std::vector<std::string> asked = requests_of("/attribution_link?a=1&a=2&u=/watch?v=x");
  // Of the repeated "a" only the last value, 2, is passed on, and the value of "u" is encoded:
  // "/watch?v=x" becomes "%2Fwatch%3Fv%3Dx". Otherwise its own '?' and '=' would mix with those of
  // the address.
  EXPECT_EQ(asked, std::vector<std::string>{"/youtubei/v1/navigation/resolve_url "
                                            "url=https://www.youtube.com/attribution_link?a=2&u=%2Fwatch%3Fv%3Dx"});
}

TEST_F(ChannelPages, ALiveAddressAsksTheThreeLivePagesInOrder) {
  const std::vector<std::string> asked = requests_of("/c/livechan/live");
  // The order is fixed whatever form the visitor used: the address said "/c/", yet "/channel/" is
  // asked first and "/c/" last. The search ends at a page that answers, so a name with an earlier
  // answer would cost fewer requests.
  EXPECT_EQ(asked, (std::vector<std::string>{"/channel/livechan/live query string=disable_polymer=1",
                                             "/user/livechan/live query string=disable_polymer=1",
                                             "/c/livechan/live query string=disable_polymer=1"}));
}

// Recorded resolutions of channel addresses lead to the channel they name.
TEST_F(ChannelPages, RecordedChannelAddressesLeadToTheirChannels) {
  for (const PlatformExchange& exchange : recorded_resolutions()) {
    const std::string url = exchange.request.body_text("url");
    SCOPED_TRACE(exchange.case_name + " " + url);
    // The text is copied within this one expression, because the parsed answer is a temporary that
    // ends with it.
    const std::string id(
        Json::at(Json::parse(exchange.response.body), {"endpoint", "browseEndpoint", "browseId"}).as_string());
    // The same path that was recorded, now asked of the server, which has to resolve it through
    // the fake platform.
    const HttpTest::Reply reply = get(Pavona::Web::Url::split(url).request_target());
    EXPECT_EQ(reply.status, 302) << reply.body.substr(0, 1000);
    EXPECT_EQ(reply.header("Location"), "/channel/" + id);
  }
  if (recorded_resolutions().empty()) GTEST_SKIP() << "no recorded resolution of a channel address";
}

// --- hostile content --------------------------------------------------------------------------

// Every text of the normal channel carries markup: on every page it stays text.
TEST_F(ChannelPages, HostileTextsStayText) {
  const std::string n = "/channel/" + kNormal;
  // The post page shows the same hostile text, although it has no channel header.
  const std::string post = std::string("/post/").append(kPostId).append("?ucid=").append(kNormal);
  for (const std::string& target : {n, n + "/shorts", n + "/streams", n + "/playlists", n + "/podcasts", n + "/courses",
                                    n + "/channels", n + "/community", post}) {
    SCOPED_TRACE(target);
    const HttpTest::Reply reply = get(target);
    ASSERT_EQ(reply.status, 200);
    // Checked in the raw answer and again in the parsed page: the first catches markup written
    // unescaped, the second catches elements that the parser would really build from it.
    EXPECT_EQ(reply.body.find("<script>alert"), std::string::npos);
    EXPECT_EQ(reply.body.find("<img src=x"), std::string::npos);
    const Xml::Document doc = Xml::Document::parse_html(reply.body);
    EXPECT_EQ(count(doc, "//img[@src='x']"), 0u);
    // Scripts without a src may only be data. The page's JSON elements carry the type
    // application/json and so are not counted.
    EXPECT_EQ(count(doc, "//script[not(@src)][not(@type='application/json')]"), 0u);
    // A post's page has neither a channel header nor the channel's name in its title, so the
    // checks below would not fit it.
    if (target.starts_with("/post/")) continue;
    // The escaped text must also read back whole: dropping or changing its markup characters would
    // fail here even though no element was made of them.
    EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-name'])"), kHostileText);
    EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-pronouns'])"), kHostileText);
    EXPECT_EQ(doc.xpath_string("string(//div[@id='descriptionWrapper'])"), kHostileText);
    EXPECT_EQ(doc.xpath_string("string(//head/title)"), kHostileText + " - Pavona");
  }
  const Xml::Document videos = page(n);
  // Here the text stands in attribute values, where a bare quote could end it early, which the
  // checks of element text above would not notice.
  EXPECT_EQ(videos.xpath_string("string(//head/meta[@property='og:title']/@content)"), kHostileText);
  EXPECT_EQ(videos.xpath_string("string(//head/meta[@name='description']/@content)"), kHostileText);
}

}  // namespace
