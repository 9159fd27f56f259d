// The parts of the channel pages without the platform: the tab links, the channel header, the
// head of a tab page and the redirect targets, on hand-made channels.
#include "server/pages/channels/channel_view.hpp"

#include "server/base/core/loop.hpp"
#include "server/base/web/query_params.hpp"
#include "server/content/channels/about_channel.hpp"
#include "server/pages/channels/channel_addresses.hpp"
#include "server/pages/channels/channel_tabs.hpp"
#include "tests/server/pages/page_fixture.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Pavona::AboutChannel;
using Pavona::Frontend::ChannelPage::TabsAvailable;
namespace ChannelPage = Pavona::Frontend::ChannelPage;
using PageTest::attributes;
using PageTest::count;
using PageTest::parse;

// Builds the channel the tests start from, with the values that the expected strings further down
// are derived from. The ampersand in the author name has to survive escaping, the picture's host
// has to give way to a local path, and 1234567 subscribers are shown as 1.2M. Changing a value
// here breaks those expectations. Fields not set here keep their defaults, so a test that needs a
// banner, pronouns or a description adds them itself.
AboutChannel channel_of(std::vector<std::string> tabs, bool auto_generated = false) {
  AboutChannel channel;
  channel.ucid = "UCabc";
  channel.author = "A & B";
  channel.author_thumbnail = "https://yt3.ggpht.com/avatar=s88-c-k?x=1";
  channel.tabs = std::move(tabs);
  channel.auto_generated = auto_generated;
  channel.subscriber_count = 1234567;
  return channel;
}

// --- tab links -------------------------------------------------------------------------------

struct TabCase {
  // Becomes part of the test's name, so it has to be unique within the suite and made of letters,
  // digits and underscores only.
  const char* name;
  // The tabs as the channel lists them, deliberately not always in the order in which the cells
  // are expected.
  std::vector<std::string> tabs;
  bool auto_generated;
  TabsAvailable selected;
  std::vector<std::string> cells;  // "*label*" for the bold cell, else the link's target
};

// The parameter comes in through WithParamInterface because PageFixture already brings the test
// base class; TestWithParam would add that base a second time.
class TabLinks : public PageTest::PageFixture, public testing::WithParamInterface<TabCase> {};

TEST_P(TabLinks, OneCellPerShownTabInTheFixedOrder) {
  const TabCase& c = GetParam();
  const Pavona::Html::Markup links =
      ChannelPage::generate_tabs_links("en-US", channel_of(c.tabs, c.auto_generated), c.selected);
  // The links are a run of sibling cells without a common root, so they are wrapped in a document
  // before parsing. The query below then takes only direct children of the body.
  const auto doc = parse("<html><body>" + links.str() + "</body></html>");
  std::vector<std::string> cells;
  for (const Xml::Node& cell : doc.xpath_nodes("//body/div[@class='pure-u-1 pure-md-1-3']")) {
    // A cell with bold text counts as the selected tab and any other is read by its link. A cell
    // holding neither yields an empty string, which matches no expected entry.
    const std::string bold = cell.xpath_string("string(b)");
    cells.push_back(bold.empty() ? cell.xpath_string("string(a/@href)") : "*" + bold + "*");
  }
  EXPECT_EQ(cells, c.cells);
  // The cell comparison alone would also pass if there were markup of some other shape, so with no
  // cells expected the output itself has to be empty.
  if (c.cells.empty()) {
    EXPECT_EQ(links.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, TabLinks,
    testing::Values(
        TabCase{"none", {}, false, TabsAvailable::Videos, {}},
        TabCase{"shorts_selected",
                {"playlists", "shorts", "videos"},
                false,
                TabsAvailable::Shorts,
                {"/channel/UCabc", "*Shorts*", "/channel/UCabc/playlists"}},
        TabCase{
            "generated_has_no_playlists", {"videos", "playlists"}, true, TabsAvailable::Playlists, {"/channel/UCabc"}},
        TabCase{"selected_not_listed",
                {"videos", "streams"},
                false,
                TabsAvailable::Channels,
                {"/channel/UCabc", "/channel/UCabc/streams"}},
        TabCase{"names_compare_exactly", {"Videos", "live", "home", "store"}, false, TabsAvailable::Videos, {}},
        TabCase{"posts", {"posts"}, false, TabsAvailable::Videos, {"/channel/UCabc/posts"}},
        TabCase{"twice_listed_once_shown",
                {"channels", "channels", "podcasts", "courses", "releases"},
                false,
                TabsAvailable::Releases,
                {"/channel/UCabc/podcasts", "*Releases*", "/channel/UCabc/courses", "/channel/UCabc/channels"}}),
    [](const testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

class TabLinkTargets : public PageTest::PageFixture {};

// The slash in the id has to become %2F; left raw, the two dots after it would be a path segment
// of their own and the link would lead elsewhere. Posts is selected but not listed, so no cell is
// bold and both tabs appear as links.
TEST_F(TabLinkTargets, EncodeTheChannelIdAsOneSegment) {
  AboutChannel channel = channel_of({"videos", "shorts"});
  channel.ucid = "UC\"><x>/../a b";
  const auto doc =
      parse("<html><body>" + ChannelPage::generate_tabs_links("en-US", channel, TabsAvailable::Posts).str() +
            "</body></html>");
  EXPECT_EQ(attributes(doc, "//a", "href"), (std::vector<std::string>{"/channel/UC%22%3E%3Cx%3E%2F..%2Fa%20b",
                                                                      "/channel/UC%22%3E%3Cx%3E%2F..%2Fa%20b/shorts"}));
}

// --- the page ---------------------------------------------------------------------------------

class ChannelView : public PageTest::PageFixture {
 protected:
  // Renders a page for a visitor who is not signed in and parses the result. The defaults stand
  // for a tab with no sort options and no current sort.
  Xml::Document render(const AboutChannel& channel, TabsAvailable tab, const std::string& target = "/channel/UCabc",
                       std::vector<std::string> sorts = {}, std::optional<std::string> current = {}) const {
    PageTest::Request r(target);
    r.services.public_base_url = public_base_;
    ChannelPage::TabPage page;
    page.selected = tab;
    page.sort_options = std::move(sorts);
    page.current_sort = std::move(current);
    // The list of entries is set but empty, so these tests look at the page around the items and
    // not at the items.
    page.entries = std::vector<Pavona::ListingItem>{};
    return parse(ChannelPage::render_channel_page(r.context, "en-US", channel, page));
  }

  // Read by render at each call, so a test has to set it before rendering. While it is empty, the
  // preview addresses come out as bare paths.
  std::string public_base_;  // the server's public address the pages are rendered under
};

// Parsing undoes the escaping, so the expected texts are the raw ones. The pronouns must read back
// as the literal text with its tags and produce no b element, whereas description_html is already
// markup and its br must arrive as an element.
TEST_F(ChannelView, TheHeaderShowsTheChannelAndEscapesEveryText) {
  AboutChannel channel = channel_of({"videos"});
  channel.banner = "https://yt3.ggpht.com/banner=w1060-fcrop=w1060-k?a=1";
  channel.pronouns = "<b>they</b>";
  channel.verified = true;
  channel.description_html = "Line<br>two";
  const auto doc = render(channel, TabsAvailable::Videos);
  // Both occurrences of w1060 in the banner address become w1280, the host is replaced by the
  // /ggpht path, and the query is kept. The avatar below keeps its size of s88.
  EXPECT_EQ(attributes(doc, "//img[@style='width:100%']", "src"),
            std::vector<std::string>{"/ggpht/banner=w1280-fcrop=w1280-k?a=1"});
  EXPECT_EQ(attributes(doc, "//div[@class='channel-profile']/img", "src"),
            std::vector<std::string>{"/ggpht/avatar=s88-c-k?x=1"});
  EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-name'])"), "A & B");
  EXPECT_EQ(doc.xpath_string("string(//span[@class='channel-pronouns'])"), "<b>they</b>");
  EXPECT_EQ(count(doc, "//span[@class='channel-pronouns']/b"), 0u);
  EXPECT_EQ(count(doc, "//div[@class='channel-name-pronouns']/i[contains(@class,'ion-md-checkmark-circle')]"), 1u);
  EXPECT_EQ(count(doc, "//div[@id='descriptionWrapper']//br"), 1u);
  EXPECT_EQ(doc.xpath_string("normalize-space(//*[@id='subscribe'])"), "Subscribe | 1.2M");
  EXPECT_EQ(attributes(doc, "//a[contains(@href,'/feed/channel/')]", "href"),
            std::vector<std::string>{"/feed/channel/UCabc"});
}

TEST_F(ChannelView, ASignedInVisitorGetsTheSubscribeForm) {
  PageTest::Request r("/channel/UCabc");
  // The second entry is this channel and the first differs from it only in case. Being subscribed
  // turns the form's action into remove_subscriptions.
  r.sign_in().subscriptions = {"UCABC", "UCabc"};
  ChannelPage::TabPage page;
  page.entries = std::vector<Pavona::ListingItem>{};
  const auto doc = parse(ChannelPage::render_channel_page(r.context, "en-US", channel_of({"videos"}), page));
  EXPECT_EQ(attributes(doc, "//form[button/@id='subscribe']", "action"),
            std::vector<std::string>{"/subscription_ajax?action=remove_subscriptions&c=UCabc&referer=%2F"});
  EXPECT_EQ(count(doc, "//script[@id='subscribe_data']"), 1u);
}

// The routes write a tab's page over several turns of the loop: the page is the same.
TEST_F(ChannelView, WrittenInTurnsThePageIsTheOneWrittenAtOnce) {
  AboutChannel channel = channel_of({"videos", "shorts"});
  channel.banner = "https://yt3.ggpht.com/banner=w1060-fcrop=w1060-k?a=1";
  std::vector<Pavona::ListingItem> videos;
  for (int i = 0; i < 45; ++i) {
    Pavona::SearchVideo video;
    // One letter, six digits and four more letters give an id of 11 characters, different for each
    // video.
    video.id = "v" + std::to_string(100000 + i) + "xxxx";
    // The angle brackets make each title depend on escaping, in both ways of writing the page.
    video.title = "Video <" + std::to_string(i) + ">";
    video.author = channel.author;
    video.ucid = channel.ucid;
    video.views = std::int64_t{1000} * i;
    video.length_seconds = 61 * i;
    videos.push_back(std::move(video));
  }
  // Runs once without entries and once with all 45, since an empty list must also come out the
  // same both ways.
  for (const std::size_t n : {std::size_t{0}, videos.size()}) {
    SCOPED_TRACE(n);
    ChannelPage::TabPage page;
    page.selected = TabsAvailable::Videos;
    page.sort_options = {"newest", "oldest", "popular"};
    page.current_sort = "newest";
    page.continuation = "4qmFsgKrCBIYVUN";
    page.next_continuation = "4qmFsgKrCBIYVUM";
    page.entries = std::vector<Pavona::ListingItem>(videos.begin(), videos.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string target = "/channel/UCabc/videos?sort_by=newest&continuation=4qmFsgKrCBIYVUN";
    // Each way of rendering gets a request of its own, set up identically, so that nothing the
    // first leaves in its context can reach the second.
    PageTest::Request at_once(target);
    at_once.sign_in().subscriptions = {"UCabc"};
    PageTest::Request in_turns(target);
    in_turns.sign_in().subscriptions = {"UCabc"};
    const std::string expected = ChannelPage::render_channel_page(at_once.context, "en-US", channel, page);
    // The lambda is a coroutine that captures by reference, so the lambda and the locals it uses
    // must outlive it. They do, because run hands back the finished string before this statement
    // ends.
    const std::string written = TestSupport::run([&]() -> Pavona::Core::Task<std::string> {
      co_return co_await ChannelPage::render_channel_page_in_turns(in_turns.context, "en-US", channel, page);
    });
    EXPECT_EQ(written, expected);
    // Equal strings could both lack the videos, so the thumbnails are counted as well.
    EXPECT_EQ(count(parse(written), "//div[@class='thumbnail']"), n);
  }
}

// The channel is verified, so the check mark's presence must not bring in the line break that
// belongs to the pronouns. The description wrapper stays even though no description is set.
TEST_F(ChannelView, WithoutBannerOrPronounsTheirBlocksAreLeftOut) {
  AboutChannel channel = channel_of({"videos"});
  channel.verified = true;
  const auto doc = render(channel, TabsAvailable::Videos);
  EXPECT_EQ(count(doc, "//img[@style='width:100%']"), 0u);
  EXPECT_EQ(count(doc, "//div[@class='channel-name-pronouns']/br"), 0u);
  EXPECT_EQ(count(doc, "//div[@id='descriptionWrapper']"), 1u);
}

// The query says Oldest while the page's current sort is oldest, and the bold entry follows the
// latter. In the links the old sort_by is replaced, not joined by a second one.
TEST_F(ChannelView, TheSortRowLinksEveryOptionButTheCurrentOne) {
  const auto doc =
      render(channel_of({"videos", "shorts"}), TabsAvailable::Shorts, "/channel/UCabc/shorts?sort_by=Oldest",
             {"newest", "oldest", "popular"}, std::string("oldest"));
  const std::string row = "//div[@class='pure-g'][@style='text-align:end']/div";
  EXPECT_EQ(attributes(doc, row + "/a", "href"), (std::vector<std::string>{"/channel/UCabc/shorts?sort_by=newest",
                                                                           "/channel/UCabc/shorts?sort_by=popular"}));
  EXPECT_EQ(doc.xpath_string("string(" + row + "/b)"), "oldest");
  // No current sort: every option a link; no options: an empty row.
  EXPECT_EQ(count(render(channel_of({}), TabsAvailable::Playlists, "/", {"last", "oldest", "newest"}), row + "/a"), 3u);
  EXPECT_EQ(count(render(channel_of({}), TabsAvailable::Podcasts), row), 0u);
}

TEST_F(ChannelView, TheVideosTabsHeadCarriesThePreviewAndTheFeed) {
  AboutChannel channel = channel_of({"videos"});
  // The quotes would end the content attribute early if they were not escaped. This is the plain
  // description, separate from the description_html shown in the page body.
  channel.description = "Say \"<hi>\"";
  const auto doc = render(channel, TabsAvailable::Videos);
  EXPECT_EQ(doc.xpath_string("string(//head/title)"), "A & B - Pavona");
  EXPECT_EQ(attributes(doc, "//head/meta[@property='og:title']", "content"), std::vector<std::string>{"A & B"});
  EXPECT_EQ(attributes(doc, "//head/meta[@property='og:url']", "content"), std::vector<std::string>{"/channel/UCabc"});
  EXPECT_EQ(attributes(doc, "//head/meta[@property='og:image']", "content"),
            std::vector<std::string>{"/ggpht/avatar=s88-c-k?x=1"});
  for (const char* description : {"//head/meta[@name='description']", "//head/meta[@property='og:description']",
                                  "//head/meta[@name='twitter:description']"}) {
    EXPECT_EQ(attributes(doc, description, "content"), std::vector<std::string>{"Say \"<hi>\""}) << description;
  }
  EXPECT_EQ(attributes(doc, "//head/link[@type='application/rss+xml']", "href"),
            std::vector<std::string>{"/feed/channel/UCabc"});
  // The condition on the type leaves out the feed link, which carries one.
  EXPECT_EQ(attributes(doc, "//head/link[@rel='alternate'][not(@type)]", "href"),
            std::vector<std::string>{"https://www.youtube.com/channel/UCabc"});
}

TEST_F(ChannelView, TheVideosTabsPreviewAddressesAreUnderThePublicAddress) {
  public_base_ = "https://nimbrel.example";
  const auto doc = render(channel_of({"videos"}), TabsAvailable::Videos);
  EXPECT_EQ(attributes(doc, "//head/meta[@property='og:url']", "content"),
            std::vector<std::string>{"https://nimbrel.example/channel/UCabc"});
  EXPECT_EQ(attributes(doc, "//head/meta[@property='og:image']", "content"),
            std::vector<std::string>{"https://nimbrel.example/ggpht/avatar=s88-c-k?x=1"});
}

// The public address is set here too, so the missing preview tags depend on the tab and not on an
// empty base.
TEST_F(ChannelView, OtherTabsHeadsHoldTheirPlatformLinkAndTitleOnly) {
  public_base_ = "https://nimbrel.example";
  const auto doc = render(channel_of({"streams"}), TabsAvailable::Streams);
  EXPECT_EQ(count(doc, "//head/meta[starts-with(@property,'og:') or starts-with(@name,'twitter:')]"), 0u);
  EXPECT_EQ(count(doc, "//head/link[@type='application/rss+xml']"), 0u);
  // Only the start of the address is compared, so the test does not depend on the version value
  // after it.
  EXPECT_EQ(count(doc, "//head/script[starts-with(@src,'/js/pagination.js?v=')]"), 1u);
  EXPECT_EQ(attributes(doc, "//head/link[@rel='alternate'][not(@type)]", "href"),
            std::vector<std::string>{"https://www.youtube.com/channel/UCabc/streams"});
}

// --- redirect targets -------------------------------------------------------------------------

struct MovedCase {
  const char* name;
  std::string path;
  // Given as it would stand after the question mark; when empty, the target has no question mark
  // either.
  std::string query;
  std::string want;
};

// Plain strings go in and come out, so no page fixture is needed.
class MovedChannel : public testing::TestWithParam<MovedCase> {};

TEST_P(MovedChannel, KeepsThePageAndQueryUnderTheNewId) {
  const MovedCase& c = GetParam();
  EXPECT_EQ(Pavona::Routes::Channels::moved_channel_target(c.path, Pavona::Web::QueryParams::parse(c.query), "UCnew"),
            c.want);
}

// The whole segment after /channel/ is replaced, escapes included. In the rest of the path raw
// bytes are encoded, as a bare CR LF in a redirect header would end its line, but existing escapes
// stay: x%2Fy does not become x%252Fy. The query is parsed and written anew, which is why its
// space becomes a plus sign while the path's becomes %20.
INSTANTIATE_TEST_SUITE_P(
    Targets, MovedChannel,
    testing::Values(MovedCase{"main", "/channel/UCold", "", "/channel/UCnew"},
                    MovedCase{"tab_and_query", "/channel/UCold/videos", "sort_by=oldest",
                              "/channel/UCnew/videos?sort_by=oldest"},
                    // The old id inside the query is another parameter's value, not the channel.
                    MovedCase{"old_id_in_query", "/channel/UCold/videos", "x=UCold", "/channel/UCnew/videos?x=UCold"},
                    MovedCase{"query_encoded_again", "/channel/UCold", "q=a b%0D%0A", "/channel/UCnew?q=a+b%0D%0A"},
                    MovedCase{"raw_bytes_of_the_path", "/channel/UCold/a\r\nb c", "", "/channel/UCnew/a%0D%0Ab%20c"},
                    MovedCase{"escapes_kept", "/channel/UC%20old/x%2Fy", "", "/channel/UCnew/x%2Fy"}),
    [](const testing::TestParamInfo<MovedCase>& info) { return std::string(info.param.name); });

struct LiveCase {
  const char* name;
  std::string page;
  // Empty when the page holds no id that qualifies.
  std::optional<std::string> want;
};

class LiveVideo : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveVideo, IsTheFirstWellFormedId) {
  EXPECT_EQ(Pavona::Routes::Channels::live_video_id(GetParam().page), GetParam().want);
}

// An id counts only with exactly 11 allowed characters between its quotes: ten are too few, and
// twelve are not cut down to eleven. A candidate with a wrong character does not end the search,
// so the good one after it is found. The key has to match to the letter, with single quotes around
// it and a space after the colon, and the closing quote is required.
INSTANTIATE_TEST_SUITE_P(
    Pages, LiveVideo,
    testing::Values(LiveCase{"none", "<html></html>", std::nullopt},
                    LiveCase{"one", R"(x 'VIDEO_ID': "abcdefghijk" y)", "abcdefghijk"},
                    LiveCase{"ten_then_twelve", R"('VIDEO_ID': "abcdefghij" 'VIDEO_ID': "abcdefghijkl")", std::nullopt},
                    LiveCase{"bad_then_good", R"('VIDEO_ID': "abc<efghijk" 'VIDEO_ID': "a_c-efGH9jk")", "a_c-efGH9jk"},
                    LiveCase{"other_quotes", R"("VIDEO_ID": "abcdefghijk" 'VIDEO_ID':"abcdefghijk")", std::nullopt},
                    LiveCase{"cut_short", R"('VIDEO_ID': "abcdefghijk)", std::nullopt}),
    [](const testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

}  // namespace
