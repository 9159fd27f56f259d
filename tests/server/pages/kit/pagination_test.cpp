// The navigation bars of paged lists and the grid around the cards.
#include "server/pages/kit/pagination.hpp"
#include "server/pages/layout/card_options.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/web/query_params.hpp"
#include "tests/server/pages/page_fixture.hpp"
#include "tests/support/run.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using PageTest::attributes;
using PageTest::count;
using PageTest::parse;
using PageTest::Request;
namespace Pagination = Pavona::Frontend::Pagination;

// Renders navigation bars and card grids to markup, then checks most of them with XPath over the
// parsed page. A bar is wrapped in html and body first, so that it parses as one document and
// absolute paths can reach it. Bars are tried by page number, by continuation token and by text
// direction; the grid takes such a bar, or an empty one, and is tried without cards, with cards in
// order and written in turns. The tests of writing in turns work on the raw text instead, because
// they compare bytes and look at a page that is still unfinished.
Xml::Document doc_of(const Pavona::Html::Markup& bar) { return parse("<html><body>" + bar.str() + "</body></html>"); }

// The class is compared as a whole attribute value, so another class on the container, or a
// different order, makes these paths match nothing.
const std::string kPrev = "//div[@class='page-prev-container flex-left']/a";
const std::string kNext = "//div[@class='page-next-container flex-right']/a";

struct NumericCase {
  std::string base;
  std::int32_t page;
  bool show_next;
  std::string want_prev;  // "" for no button
  std::string want_next;
};

class NumericNav : public PageTest::PageFixture, public ::testing::WithParamInterface<NumericCase> {};

TEST_P(NumericNav, Buttons) {
  const NumericCase& c = GetParam();
  const auto doc = doc_of(Pagination::nav_numeric("en-US", c.base, c.page, c.show_next));
  // Both containers are expected in every case, even where neither holds a link.
  EXPECT_EQ(count(doc, "/html/body/div[@class='h-box']/div[@class='page-nav-container flexible']/div"), 2u);
  EXPECT_EQ(doc.xpath_string("string(" + kPrev + "/@href)"), c.want_prev);
  EXPECT_EQ(doc.xpath_string("string(" + kNext + "/@href)"), c.want_next);
  // XPath gives "" for the href of a link that does not exist, so the comparisons above cannot
  // tell a missing button from one with an empty href. The counts can.
  EXPECT_EQ(count(doc, kPrev), c.want_prev.empty() ? 0u : 1u);
  EXPECT_EQ(count(doc, kNext), c.want_next.empty() ? 0u : 1u);
}

// The page parameter is joined with "&" when the base already has a query and with "?" otherwise.
// Pages 1, 0 and -3 get no way back, yet -3 still leads on to -2. After 2147483647 comes
// 2147483648, which no longer fits the 32-bit page, so the sum needs a wider type.
INSTANTIATE_TEST_SUITE_P(
    Pages, NumericNav,
    ::testing::Values(NumericCase{"/search?q=a", 1, false, "", ""}, NumericCase{"/search?q=a", 0, false, "", ""},
                      NumericCase{"/search?q=a", -3, true, "", "/search?q=a&page=-2"},
                      NumericCase{"/search?q=a", 1, true, "", "/search?q=a&page=2"},
                      NumericCase{"/hashtag/news", 5, false, "/hashtag/news?page=4", ""},
                      NumericCase{"/playlist?list=PL1", 2, true, "/playlist?list=PL1&page=1",
                                  "/playlist?list=PL1&page=3"},
                      NumericCase{"/x", 2147483647, true, "/x?page=2147483646", "/x?page=2147483648"}));

class TokenNav : public PageTest::PageFixture {};

TEST_F(TokenNav, FirstPageWithoutTokenHasNoButtons) {
  Pavona::Web::QueryParams params;
  const auto doc = doc_of(Pagination::nav_ctoken("en-US", "/channel/UC1/videos", std::nullopt, true, params));
  EXPECT_EQ(count(doc, "//a"), 0u);
  EXPECT_TRUE(params.empty());
}

TEST_F(TokenNav, LaterPageGoesBackToTheBaseAndOnWithTheNewTokenOnce) {
  auto params = Pavona::Web::QueryParams::parse("sort=new&continuation=old");
  const auto doc =
      doc_of(Pagination::nav_ctoken("en-US", "/channel/UC1/videos?x=1", std::string{"a b&c"}, false, params));
  // The way back is the bare base: it carries neither the sort order nor any token, while the way
  // on keeps "sort=new".
  EXPECT_EQ(doc.xpath_string("string(" + kPrev + "/@href)"), "/channel/UC1/videos?x=1");
  // normalize-space leaves U+00A0 alone, as XPath counts only space, tab, carriage return and line
  // feed as white space. The two no-break spaces after the icon are therefore part of the expected
  // label.
  EXPECT_EQ(doc.xpath_string("normalize-space(" + kPrev + ")"), "\u00A0\u00A0First page");
  // The token "a b&c" must arrive as "a+b%26c"; a bare "&" would end the value after "b".
  EXPECT_EQ(doc.xpath_string("string(" + kNext + "/@href)"), "/channel/UC1/videos?x=1&sort=new&continuation=a+b%26c");
  EXPECT_EQ(params.get_all("continuation").size(), 1u);
}

struct DirectionCase {
  std::string locale;
  bool rtl;
};

class Direction : public PageTest::PageFixture, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Direction, ArrowsAndData) {
  const DirectionCase& c = GetParam();
  EXPECT_EQ(Pagination::is_rtl(c.locale), c.rtl);
  // Page 2 with a next page gives both links, so one bar shows both arrows.
  const auto doc = doc_of(Pagination::nav_numeric(c.locale, "/x", 2, true));
  // Backward: arrow first left to right, label first right to left; forward the other way.
  EXPECT_EQ(doc.xpath_string("local-name(" + kPrev + "/node()[1])"), c.rtl ? "" : "i");
  // A text node has the local name "", but so has a node that is not there. Reading the class of
  // the icon also proves that the link and its arrow exist.
  EXPECT_EQ(doc.xpath_string("string(" + kPrev + "/i/@class)"),
            c.rtl ? "icon ion-ios-arrow-forward" : "icon ion-ios-arrow-back");
  EXPECT_EQ(doc.xpath_string("local-name(" + kNext + "/node()[1])"), c.rtl ? "i" : "");
  EXPECT_EQ(doc.xpath_string("string(" + kNext + "/i/@class)"),
            c.rtl ? "icon ion-ios-arrow-back" : "icon ion-ios-arrow-forward");

  Request r;
  r.preferences().locale = c.locale;
  Pavona::Html::Writer out;
  // No cards are needed here: the grid writes its pagination data for an empty list too.
  Pavona::Frontend::write_item_grid(out, Pavona::Frontend::card_options(r.context, c.locale),
                                    std::vector<Pavona::SearchHashtag>{},
                                    Pagination::nav_numeric(c.locale, "/x", 1, false));
  const auto grid = parse("<html><body>" + out.str() + "</body></html>");
  const auto data = Json::parse(grid.xpath_string("string(//script[@id='pagination-data'])"));
  EXPECT_EQ(data.as_object().at("is_rtl").as_bool(), c.rtl);
}

// "ar-EG" is expected left to right although "ar" is not: the whole locale is matched, not its
// language part.
INSTANTIATE_TEST_SUITE_P(Locales, Direction,
                         ::testing::Values(DirectionCase{"ar", true}, DirectionCase{"fa", true},
                                           DirectionCase{"he", true}, DirectionCase{"en-US", false},
                                           DirectionCase{"pt-BR", false}, DirectionCase{"ar-EG", false}));

class Grid : public PageTest::PageFixture {};

TEST_F(Grid, EmptyPageKeepsBarsDataAndScript) {
  Request r;
  Pavona::Html::Writer out;
  const auto bar = Pagination::nav_numeric("en-US", "/x", 3, true);
  Pavona::Frontend::write_item_grid(out, Pavona::Frontend::card_options(r.context, "en-US"),
                                    std::vector<Pavona::ListingItem>{}, bar);
  const auto doc = parse("<html><body>" + out.str() + "</body></html>");
  EXPECT_EQ(count(doc, "/html/body/div[@class='h-box']"), 2u);
  // not(node()) rules out even white space or a comment inside the empty grid.
  EXPECT_EQ(count(doc, "/html/body/div[@class='pure-g'][not(node())]"), 1u);
  // Fixes the order as bar, grid, bar, which the two counts above leave open.
  EXPECT_EQ(count(doc,
                  "/html/body/div[@class='h-box'][1]/following-sibling::div[@class='pure-g']"
                  "/following-sibling::div[@class='h-box']"),
            1u);
  EXPECT_EQ(attributes(doc, "//script[@src]", "src"), std::vector<std::string>{"/js/watched_indicator.js"});
  const auto data = Json::parse(doc.xpath_string("string(//script[@id='pagination-data'][@type='application/json'])"));
  EXPECT_EQ(data.as_object().at("next_page").as_string(), "Next page");
  EXPECT_EQ(data.as_object().at("prev_page").as_string(), "Previous page");
}

TEST_F(Grid, CardsInTheOrderGiven) {
  Request r;
  std::vector<Pavona::ChannelVideo> videos(3);
  videos[0].id = "first000000";
  videos[1].id = "second00000";
  videos[2].id = "third000000";
  Pavona::Html::Writer out;
  Pavona::Frontend::write_item_grid(out, Pavona::Frontend::card_options(r.context, "en-US"), videos,
                                    Pavona::Html::Markup{});
  const auto doc = parse("<html><body>" + out.str() + "</body></html>");
  // The extra parentheses around the expected vector keep the preprocessor from splitting the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(attributes(doc, "//div[@class='pure-g']/div/div/div[@class='thumbnail']/a", "href"),
            (std::vector<std::string>{"/watch?v=first000000", "/watch?v=second00000", "/watch?v=third000000"}));
}

// `n` distinct video entries.
std::vector<Pavona::ChannelVideo> numbered_videos(std::size_t n) {
  std::vector<Pavona::ChannelVideo> videos(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Gives eleven characters, such as "v100005xxxx" for entry 5, and stays distinct because the
    // number grows with i. The angle brackets in the title make the writer escape something.
    videos[i].id = "v" + std::to_string(100000 + i) + "xxxx";
    videos[i].title = "Video <" + std::to_string(i) + ">";
  }
  return videos;
}

std::size_t cards_in(const std::string& html) {
  std::size_t cards = 0;
  // Searches the text rather than a parsed tree, since watch_cards calls this on a half-written
  // page. Stepping one past each match keeps find from returning the same card again.
  for (std::size_t at = 0; (at = html.find("<div class=\"thumbnail\">", at)) != std::string::npos; ++at) ++cards;
  return cards;
}

TEST_F(Grid, InTurnsWritesTheBytesOfTheGridWrittenAtOnce) {
  constexpr std::size_t kTurn = Pavona::Frontend::kCardsPerTurn;
  // Covers an empty list, a single card, both sides of a full slice and the slice itself, then
  // three full slices with 7 cards left over.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, kTurn - 1, kTurn, kTurn + 1, 3 * kTurn + 7}) {
    SCOPED_TRACE(n);
    Request r;
    r.preferences().locale = "fr";
    const std::vector<Pavona::ChannelVideo> videos = numbered_videos(n);
    const Pavona::Frontend::CardOptions options = Pavona::Frontend::card_options(r.context, "fr");
    const auto bar = Pagination::nav_numeric("fr", "/playlist?list=PL1", 2, true);
    Pavona::Html::Writer at_once;
    Pavona::Frontend::write_item_grid(at_once, options, videos, bar);
    Pavona::Html::Writer in_turns;
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      co_await Pavona::Frontend::write_item_grid_in_turns(in_turns, options, videos, bar);
    });
    // Equal bytes alone would also pass if both writers dropped the same card, so the number is
    // checked on its own.
    EXPECT_EQ(cards_in(in_turns.str()), n);
    EXPECT_EQ(in_turns.str(), at_once.str());
  }
}

// Until `done`, the cards in `out` at each turn of the loop.
Pavona::Core::Task<void> watch_cards(const Pavona::Html::Writer& out, const bool& done,
                                     std::vector<std::size_t>& seen) {
  // The task holds references only, so the page, the flag and the list must outlive it. The flag
  // is read again after each turn.
  while (!done) {
    seen.push_back(cards_in(out.str()));
    // Without giving up the turn here the loop could never get back to the writer, and `done`
    // would never be set.
    co_await Pavona::Core::next_turn();
  }
}

// Another task on the loop, looking at the page between its turns, sees it grow by a slice of
// cards at a time: no turn writes more than a slice.
TEST_F(Grid, InTurnsLetsTheLoopRunOthersBetweenSlices) {
  constexpr std::size_t kTurn = Pavona::Frontend::kCardsPerTurn;
  Request r;
  const std::vector<Pavona::ChannelVideo> videos = numbered_videos(3 * kTurn + 7);
  const Pavona::Frontend::CardOptions options = Pavona::Frontend::card_options(r.context, "en-US");
  Pavona::Html::Writer out;
  std::vector<std::size_t> seen;  // the cards written, as the other task found them
  bool done = false;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    // The watcher is spawned before the writing is awaited, so that it is already on the loop when
    // the first slice ends.
    Pavona::Core::spawn(watch_cards(out, done, seen), "watcher");
    co_await Pavona::Frontend::write_item_grid_in_turns(out, options, videos, Pavona::Html::Markup{});
    done = true;
  });
  EXPECT_EQ(cards_in(out.str()), videos.size());
  // Each full slice must have been seen as an exact count, which shows that the writer paused
  // there. The last 7 cards need not be seen.
  for (const std::size_t slice : {kTurn, 2 * kTurn, 3 * kTurn})
    EXPECT_NE(std::find(seen.begin(), seen.end(), slice), seen.end()) << slice;
  // The counts are unsigned, so a page that shrank between two looks would wrap to a huge
  // difference and fail as well.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i] - seen[i - 1], kTurn);
}

}  // namespace
