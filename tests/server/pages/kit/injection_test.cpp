// Hostile request values on every page of the layout: each comes back as the same text, in
// its element or attribute, and adds no element or attribute of its own.
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/pages/misc/misc_pages.hpp"
#include "tests/server/pages/page_fixture.hpp"
#include "tests/support/run.hpp"

#include <functional>

namespace {

using PageTest::count;
using PageTest::parse;
using PageTest::Request;

struct Page {
  std::string name;
  // Takes the request by reference, so a page is rendered from the preferences and user state the
  // test has already put there.
  std::function<std::string(Request&)> render;
  bool has_search_box;
};

const std::vector<Page>& pages() {
  static const std::vector<Page> list = {
      {"home", [](Request& r) { return TestSupport::run([&] { return Pavona::Routes::Misc::home(r.context); }); },
       true},
      {"privacy", [](Request& r) { return TestSupport::run([&] { return Pavona::Routes::Misc::privacy(r.context); }); },
       true},
      {"message",
       [](Request& r) { return Pavona::Frontend::error_template_helper(r.context, 404, "Video unavailable"); }, true},
      {"crash",
       [](Request& r) { return Pavona::Frontend::error_template_helper(r.context, 500, std::runtime_error("x")); },
       true},
  };
  return list;
}

class Injection : public PageTest::PageFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(Injection, ValuesRoundTripAsText) {
  const std::string& hostile = GetParam();
  for (const Page& page : pages()) {
    SCOPED_TRACE(page.name);
    Request r("/watch?v=" + hostile);
    r.preferences().locale = hostile;
    r.preferences().dark_mode = hostile;
    Pavona::Users::state_of(r.context).search = hostile;
    Pavona::Users::state_of(r.context).current_page = hostile;
    r.sign_in(hostile);
    // Set after sign_in, which gives the request a token of its own that would otherwise replace
    // this one.
    Pavona::Users::state_of(r.context).csrf_token = hostile;
    const auto doc = parse(page.render(r));

    // The parser undoes one level of escaping, so equality means the value was escaped exactly
    // once. The value that already holds entities would come back decoded if a page let them
    // through.
    EXPECT_EQ(doc.xpath_string("string(/html/@lang)"), hostile);
    EXPECT_EQ(doc.xpath_string("string(/html/body/@class)"), hostile + "-theme");
    EXPECT_EQ(doc.xpath_string("string(//span[@id='dark_mode_pref'])"), hostile);
    EXPECT_EQ(doc.xpath_string("string(//span[@id='user_name'])"), hostile);
    EXPECT_EQ(doc.xpath_string("string(//input[@name='csrf_token']/@value)"), hostile);
    EXPECT_EQ(doc.xpath_string("string(//a[@id='toggle_theme']/@href)"), "/toggle_theme?referer=" + hostile);
    if (page.has_search_box) {
      EXPECT_EQ(doc.xpath_string("string(//input[@id='searchbox']/@value)"), hostile);
    }
    if (page.name == "message") {
      EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/ul/li[1]/a/@href)"), "/watch?v=" + hostile);
    }

    // Nothing of the values became markup.
    EXPECT_EQ(count(doc, "//script[not(@src) and not(@id='notification_data')]"), 0u);
    EXPECT_EQ(count(doc, "//*[@onmouseover or @onerror or @onload]"), 0u);
    // These pages have no picture of their own, so zero is the exact count; a listed page with an
    // img would need a narrower path here.
    EXPECT_EQ(count(doc, "//x-evil | //img"), 0u);
    EXPECT_EQ(count(doc, "/html/body"), 1u);
  }
}

// The values try different ways out of their place: closing a double-quoted or a single-quoted
// attribute, closing the title and span around a text, text that is already escaped, an element
// with a handler, and an opened comment that would swallow the rest of the page. Each runs over
// the whole page list.
INSTANTIATE_TEST_SUITE_P(Pages, Injection,
                         ::testing::Values("\"><script>alert(1)</script>", "' onmouseover='alert(1)",
                                           "</title></span><x-evil>", "&lt;script&gt;&amp;",
                                           "<img src=x onerror=alert(1)>", "<!--"));

}  // namespace
