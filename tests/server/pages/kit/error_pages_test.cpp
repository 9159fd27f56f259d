/*
 * Checks how a failure becomes an HTML error page. error_template_helper takes a status and either
 * a message or an exception, sets the response's status and content type, and returns the markup;
 * most tests parse that markup and query it with XPath. Errors meant for the visitor give a
 * message in the "h-box" element, while unexpected exceptions give a crash page with an
 * "error_message" element and an issue report. page_or_error wraps a step, passing its value
 * through on success and halting with the matching error page on failure. Much of the checking
 * concerns escaping: parsed text must equal the original, and no element may appear that the
 * server did not compose.
 */
#include "server/pages/layout/error_pages.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/i18n/text_key.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/content/users/request_state.hpp"
#include "server/pages/layout/layout.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "tests/server/pages/page_fixture.hpp"
#include "tests/support/halt.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace {

using PageTest::count;
using PageTest::parse;
using PageTest::Request;
using Pavona::Frontend::error_template_helper;

class ErrorPages : public PageTest::PageFixture {};

// want tells whether the page for this target offers the list of next steps.
struct NextStepsCase {
  std::string target;
  bool want;
};

class NextSteps : public ErrorPages, public ::testing::WithParamInterface<NextStepsCase> {};

TEST_P(NextSteps, OnlyForTheMainPageKinds) {
  const auto& c = GetParam();
  Request r(c.target);
  // This decodes to "/watch?v=x", which differs from every target in the table. The first step
  // must still lead to c.target, so a link built from the current page would fail.
  Pavona::Users::state_of(r.context).current_page = std::string{"%2Fwatch%3Fv%3Dx"};
  const auto doc = parse(error_template_helper(r.context, 404, "Video unavailable"));
  EXPECT_EQ(r.response.status(), 404);
  EXPECT_EQ(r.response.header("Content-Type"), "text/html");
  // The instance switcher is a stand-in: no step leads there.
  EXPECT_EQ(count(doc, "//div[@class='h-box']/ul/li/a"), c.want ? 2u : 0u) << c.target;
  // The remaining checks read the links themselves, which the other targets do not have.
  if (!c.want) return;
  EXPECT_EQ(count(doc, "//a[starts-with(@href,'/redirect')]"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/ul/li[1]/a/@href)"), c.target);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/ul/li[2]/a/@href)"), "https://www.youtube.com" + c.target);
  // noopener keeps an opened page from reaching back through window.opener, and noreferrer keeps
  // this page's address from being sent along.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/ul/li[2]/a/@rel)"), "noreferrer noopener");
}

// The path alone does not decide: the playlist id starting with "PL" gets the steps, the one
// starting with "OLAK" does not.
INSTANTIATE_TEST_SUITE_P(ErrorPages, NextSteps,
                         ::testing::Values(NextStepsCase{"/watch?v=abc", true}, NextStepsCase{"/search?q=a", true},
                                           NextStepsCase{"/channel/UCx", true},
                                           NextStepsCase{"/playlist?list=PLabc", true},
                                           NextStepsCase{"/playlist?list=OLAKabc", false},
                                           NextStepsCase{"/feed/popular", false}, NextStepsCase{"/", false}));

// A message is first looked up as a translation key. "Log in" is one and comes out in German; the
// second message is not, so it is shown as given. "/feed/popular" has no next steps, which lets
// the whole box be compared with the message alone.
TEST_F(ErrorPages, MessageIsTranslatedWhenItIsAKeyAndEscapedOtherwise) {
  Request german("/feed/popular");
  german.preferences().locale = "de";
  auto doc = parse(error_template_helper(german.context, 500, "Log in"));
  EXPECT_EQ(doc.xpath_string("normalize-space(//div[@class='h-box'])"),
            Pavona::Frontend::translated("de", "Log in").str());
  EXPECT_EQ(doc.xpath_string("string(/html/head/title)"),
            Pavona::Frontend::translated("de", "error_page_title").str() + " - Pavona");

  Request r("/feed/popular");
  // Parsing undoes one level of escaping, so equal text together with no b element shows that the
  // markup was escaped and not dropped.
  doc = parse(error_template_helper(r.context, 400, "No such <b>thing</b> & more"));
  EXPECT_EQ(count(doc, "//div[@class='h-box']/b"), 0u);
  EXPECT_EQ(doc.xpath_string("normalize-space(//div[@class='h-box'])"), "No such <b>thing</b> & more");
}

// A refusal reason or channel alert reaches the page as the platform wrote it and is escaped
// there once: the visitor reads the platform's words, markup and entities included.
TEST_F(ErrorPages, APlatformTextInAnErrorIsEscapedOnce) {
  // The reason holds each of the characters <, >, & and the double quote, so every one of these
  // replacements is exercised.
  const std::string reason = R"(Blocked in <b>your</b> country & "elsewhere")";
  Request r("/watch?v=refusedVid1");
  const std::string page = error_template_helper(r.context, 500, Pavona::InfoException(reason));
  // This looks at the raw markup, where escaping twice would show as "&amp;lt;b&amp;gt;" and fail
  // the search.
  EXPECT_NE(page.find("Blocked in &lt;b&gt;your&lt;/b&gt; country &amp; &quot;elsewhere&quot;"), std::string::npos)
      << page;
  const auto doc = parse(page);
  EXPECT_EQ(count(doc, "//div[@class='h-box']/b"), 0u);
  // A search and not a comparison, because a watch page also has the next steps in this box.
  EXPECT_NE(doc.xpath_string("string(//div[@class='h-box'])").find(reason), std::string::npos);
}

// Markup the server composes keeps its links; outside text put into it, or given as a plain
// message, stays text whatever markup it spells.
struct ComposedCase {
  // Becomes the last part of the test's name through the generator below, so it must be unique and
  // hold only characters GoogleTest accepts there.
  std::string name;
  // Builds the page when the test runs, from that test's own Request; when the cases are listed no
  // request exists yet.
  std::function<std::string(Request&)> page;
  std::vector<std::string> hrefs;   // of the links in the message, in order
  std::optional<std::string> text;  // the message as read, where the test fixes it
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as raw bytes, since the struct has no printer of its own.
void PrintTo(const ComposedCase& c, std::ostream* os) { *os << c.name; }

class ComposedMessages : public ErrorPages, public ::testing::WithParamInterface<ComposedCase> {};

// The two checks complement each other: the list of hrefs catches both a lost link and an added
// one, and the count catches script or b elements that outside text managed to create.
TEST_P(ComposedMessages, LinkWhereTheServerSaysAndEscapeWhatComesFromOutside) {
  const ComposedCase& c = GetParam();
  Request r("/feed/popular");
  const auto doc = parse(c.page(r));
  std::vector<std::string> hrefs;
  // The dereference relies on each link in the message having an href.
  for (const Xml::Node& link : doc.xpath_nodes("//div[@class='h-box']//a")) hrefs.push_back(*link.attribute("href"));
  EXPECT_EQ(hrefs, c.hrefs);
  EXPECT_EQ(count(doc, "//div[@class='h-box']//script | //div[@class='h-box']//b"), 0u);
  if (c.text) {
    EXPECT_EQ(doc.xpath_string("normalize-space(//div[@class='h-box'])"), *c.text);
  }
}

// The slot in backquotes sits inside an attribute, so a value with a double quote in it would end
// the attribute early unless the quote is escaped.
const std::string kLinkTemplate = "See <a href=\"`x`\">the notes</a>.";

INSTANTIATE_TEST_SUITE_P(
    ErrorPages, ComposedMessages,
    ::testing::Values(
        ComposedCase{"ComposedLink",
                     [](Request& r) {
                       // The ampersand and the quotes must survive the round trip: escaped by
                       // fill_html, decoded by the parser, and equal to the value put in.
                       const Pavona::ComposedHtml message = Pavona::fill_html(kLinkTemplate, "/notes?a=1&b=\"2\"");
                       return error_template_helper(r.context, 500, Pavona::InfoException(message));
                     },
                     {"/notes?a=1&b=\"2\""},
                     "See the notes."},
        ComposedCase{"ComposedWithOutsideScript",
                     [](Request& r) {
                       // The slot is in running text here, where an unescaped value would become a
                       // script element.
                       return error_template_helper(
                           r.context, 404,
                           Pavona::NotFoundException(Pavona::fill_html("No `x` here.", "<script>alert(1)</script>")));
                     },
                     {},
                     "No <script>alert(1)</script> here."},
        ComposedCase{"ComposedWithOutsideLink",
                     [](Request& r) {
                       // The value tries to close the href and open a second link. One href equal
                       // to the whole value shows that it stayed inside the attribute.
                       return error_template_helper(
                           r.context, 500,
                           Pavona::InfoException(Pavona::fill_html(kLinkTemplate, "\"><a href=\"https://elsewhere/")));
                     },
                     {"\"><a href=\"https://elsewhere/"},
                     "See the notes."},
        ComposedCase{"PlainLink",
                     [](Request& r) {
                       // The same kind of link as in kLinkTemplate, but given as a plain string
                       // and not as ComposedHtml. The type decides: all of it is escaped, so no
                       // link is expected and the tags are read as text.
                       const Pavona::InfoException error("See <a href=\"https://elsewhere/\">this</a>");
                       return error_template_helper(r.context, 500, error);
                     },
                     {},
                     "See <a href=\"https://elsewhere/\">this</a>"},
        ComposedCase{"PlainScript",
                     [](Request& r) {
                       return error_template_helper(r.context, 500, Pavona::InfoException("<script>alert(1)</script>"));
                     },
                     {},
                     "<script>alert(1)</script>"},
        ComposedCase{"TranslatedLinkWithOutsideValue",
                     [](Request& r) {
                       // Here the composed message is passed directly, without an exception around
                       // it. The outside value ends up in the link's href, and the wording is left
                       // unchecked because it belongs to the translation.
                       return error_template_helper(
                           r.context, 400,
                           Pavona::Frontend::translated("en-US", "search_message_use_another_instance",
                                                        "/redirect?referer=\"><b>x</b>"));
                     },
                     {"/redirect?referer=\"><b>x</b>"},
                     std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Both exceptions lead to the message page with the status the caller gives. An empty message
// changes nothing about that: the second page is still no crash page.
TEST_F(ErrorPages, UserErrorsGiveTheMessagePage) {
  Request info("/watch?v=x");
  auto doc = parse(error_template_helper(info.context, 403, Pavona::InfoException("This video is private")));
  EXPECT_EQ(info.response.status(), 403);
  EXPECT_EQ(count(doc, "//div[@class='error_message']"), 0u);
  EXPECT_NE(doc.xpath_string("string(//div[@class='h-box'])").find("This video is private"), std::string::npos);

  Request missing("/channel/UCx");
  doc = parse(error_template_helper(missing.context, 404, Pavona::NotFoundException("")));
  EXPECT_EQ(missing.response.status(), 404);
  EXPECT_EQ(count(doc, "//div[@class='error_message']"), 0u);
}

// Pairs a cause with the text key and the status it must lead to.
struct PlatformCase {
  std::string name;
  Pavona::PlatformFailureException::Cause cause;
  I18n::Key key;
  int want_status;
};

class PlatformFailures : public ErrorPages, public ::testing::WithParamInterface<PlatformCase> {};

// The platform's failure, told in the visitor's language with the next steps on any page, and
// with its own status whatever the caller gives.
TEST_P(PlatformFailures, GiveTheMessagePageOfTheCause) {
  const PlatformCase& c = GetParam();
  Request r("/feed/popular");
  r.preferences().locale = "de";
  // The caller's 500 is none of the wanted statuses, so a page that kept it would fail. "<detail>"
  // must not reach the paragraph, which has to equal the translation exactly.
  const auto doc = parse(error_template_helper(r.context, 500, Pavona::PlatformFailureException(c.cause, "<detail>")));
  EXPECT_EQ(r.response.status(), c.want_status);
  EXPECT_EQ(count(doc, "//div[@class='error_message']"), 0u);
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/p[@class='platform-failure'])"),
            Pavona::Frontend::translated("de", c.key).str());
  // "/feed/popular" gets no steps for an ordinary message, as NextSteps checks, but a platform
  // failure offers them there too.
  EXPECT_EQ(doc.xpath_string("string(//div[@class='h-box']/ul/li[1]/a/@href)"), "/feed/popular");
  // Refresh and the platform's own page; the instance switcher is a stand-in.
  EXPECT_EQ(count(doc, "//div[@class='h-box']/ul/li/a"), 2u);
  EXPECT_EQ(count(doc, "//a[contains(@href,'.example')]"), 0u);
}

// The statuses follow HTTP's meaning for a gateway: 504 when the platform took too long, 502 when
// it could not be reached or its answer was unusable.
INSTANTIATE_TEST_SUITE_P(
    ErrorPages, PlatformFailures,
    ::testing::Values(PlatformCase{"unreachable", Pavona::PlatformFailureException::Cause::Unreachable,
                                   "error_platform_unreachable", 502},
                      PlatformCase{"timed_out", Pavona::PlatformFailureException::Cause::TimedOut,
                                   "error_platform_timed_out", 504},
                      PlatformCase{"bad_answer", Pavona::PlatformFailureException::Cause::BadAnswer,
                                   "error_platform_bad_answer", 502}),
    [](const auto& info) { return info.param.name; });

// The angle brackets in the address and the quotes in the message show whether the report is
// escaped on its way into the page.
TEST_F(ErrorPages, CrashPageCarriesTheIssueReport) {
  Request r("/watch?v=<x>");
  const Pavona::BrokenTubeException error("Missing JSON element \"videoDetails\"");
  const std::string body = error_template_helper(r.context, 500, error);
  EXPECT_EQ(r.response.status(), 500);
  const auto doc = parse(body);
  ASSERT_EQ(count(doc, "//div[@class='error_message']"), 1u);
  // The string value is decoded text, so the report can be compared here as a person would copy
  // it.
  const std::string report = doc.xpath_string("string(//pre[@class='error-issue-template'])");
  EXPECT_NE(report.find("Title: `Missing JSON element \"videoDetails\" (BrokenTubeException)`"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Route: `/watch?v=<x>`"), std::string::npos) << report;
  // Finding "<details>" in the text means the tag was escaped in the page; a real element would
  // not show up in the string value.
  EXPECT_NE(report.find("<details>"), std::string::npos) << report;
  // The markup holds the route escaped: the template is text, not markup.
  EXPECT_NE(body.find("Route: `/watch?v=&lt;x&gt;`"), std::string::npos);

  // The title is the exception's message followed by its type in parentheses, with the quotes left
  // unescaped.
  const auto [title, text] = Pavona::Frontend::get_issue_template(r.context, error);
  EXPECT_EQ(title, "Missing JSON element \"videoDetails\" (BrokenTubeException)");
  EXPECT_TRUE(title.ends_with(" (BrokenTubeException)"));
  // Form encoding turns the brackets into %5B and %5D and the space into a plus, so "[Bug] "
  // becomes "%5BBug%5D+".
  const std::string encoded = Percent::form_encode("[Bug] " + title);
  EXPECT_TRUE(encoded.starts_with("%5BBug%5D+"));
  // The issue tracker, its questions and the instance switcher are stand-ins: the page links
  // to none of them and still asks for a refresh.
  EXPECT_EQ(body.find(".example"), std::string::npos);
  EXPECT_EQ(count(doc, "//div[@class='error_message']//li/a"), 1u);
}

TEST_F(ErrorPages, CrashReportFollowsTheCausesAsTheJsonErrorsDo) {
  Request r("/watch?v=abc");
  // Declared outside the handlers because the exception is only alive within them, while the
  // checks come afterwards.
  std::string title;
  std::string text;
  try {
    throw Pavona::BrokenTubeException("Missing JSON element \"videoDetails\"");
  } catch (...) {
    try {
      // Must run inside the outer handler, since throw_with_nested records the exception being
      // handled at that moment as the cause. What it throws is a library type derived from
      // std::runtime_error, yet the report is expected to name std::runtime_error.
      std::throw_with_nested(std::runtime_error("player failed"));
    } catch (const std::exception& error) {
      std::tie(title, text) = Pavona::Frontend::get_issue_template(r.context, error);
    }
  }
  // The title comes from the outermost exception alone; the text lists the chain from the
  // outermost inwards, one "Caused by" line for each cause. Unlike the title, the text is already
  // escaped, hence the "&quot;".
  EXPECT_EQ(title, "player failed (std::runtime_error)");
  EXPECT_NE(text.find("player failed (std::runtime_error)\nCaused by: Missing JSON element "
                      "&quot;videoDetails&quot; (BrokenTubeException)\n```"),
            std::string::npos)
      << text;
}

TEST_F(ErrorPages, CrashReportEscapesTheExceptionText) {
  Request r("/feed/popular");
  const std::runtime_error error("<img src=x onerror=alert(1)>");
  const auto doc = parse(error_template_helper(r.context, 500, error));
  // No img element may exist, while the decoded report still shows the tag as it was written.
  EXPECT_EQ(count(doc, "//img"), 0u);
  EXPECT_NE(doc.xpath_string("string(//pre[@class='error-issue-template'])")
                .find("Title: `<img src=x onerror=alert(1)> (std::runtime_error)`"),
            std::string::npos);
}

// Bytes that are no UTF-8, in the address and in the error, come out as U+FFFD: the page stays
// a UTF-8 document.
TEST_F(ErrorPages, CrashPageHoldsNoBytesThatAreNotUtf8) {
  // Neither 0xFF nor 0xFE can occur anywhere in UTF-8.
  Request r("/watch?v=\xff\xfe");
  // 0xC3 opens a two-byte sequence, so at the end of the string it is a character cut short, a
  // different fault from the stray 0xFF.
  const std::runtime_error error("bad byte \xff here \xc3");
  const std::string body = error_template_helper(r.context, 500, error);
  EXPECT_EQ(body.find('\xff'), std::string::npos);
  // The space matters: 0xC3 is a valid first byte of many letters and may appear in the page, but
  // followed by a space it is an unfinished sequence.
  EXPECT_EQ(body.find("\xc3 "), std::string::npos);
  // Each bad byte is replaced on its own, so two of them give two U+FFFD, each encoded as EF BF
  // BD.
  EXPECT_NE(body.find("Route: `/watch?v=\xef\xbf\xbd\xef\xbf\xbd`"), std::string::npos);
  EXPECT_NE(body.find("bad byte \xef\xbf\xbd here \xef\xbf\xbd"), std::string::npos);
}

struct FailedStep {
  std::string name;
  // An exception_ptr lets one table hold exceptions of unrelated types without losing their type
  // when they are rethrown.
  std::exception_ptr error;
  // Handed to page_or_error. In the table it decides the status only for NotFoundException; the
  // other failures are given 404 and still end in 500.
  int not_found_status;
  int want_status;
  bool crash_page;
  std::string want_text;  // in the page's message
};

class PageOrError : public ErrorPages, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(PageOrError, HaltsWithTheErrorPageOfTheFailure) {
  const FailedStep& c = GetParam();
  Request r("/watch?v=x");
  // page_or_error reports failure by throwing a Halt; an empty result here would mean that it let
  // the step pass.
  const std::optional<Pavona::Http::Halt> halt = TestSupport::halt_of([&] {
    return Pavona::Frontend::page_or_error(r.context, TestSupport::step_failing_with(c.error), c.not_found_status);
  });
  ASSERT_TRUE(halt);
  EXPECT_EQ(r.response.status(), c.want_status);
  EXPECT_EQ(r.response.header("Content-Type"), "text/html");
  // The status was set on the response, but the page itself is in the Halt.
  const auto doc = parse(halt->body);
  EXPECT_EQ(count(doc, "//div[@class='error_message']"), c.crash_page ? 1u : 0u);
  const std::string message = doc.xpath_string("string(//div[@class='h-box'])");
  EXPECT_NE(message.find(c.want_text), std::string::npos) << message;
  // The platform's own words stay in the log.
  if (c.want_text != "went wrong") {
    EXPECT_EQ(message.find("went wrong"), std::string::npos) << message;
  }
}

// The two not_found cases differ only in the status given and must follow it. Only the
// std::runtime_error, which is no error meant for the visitor, leads to the crash page.
INSTANTIATE_TEST_SUITE_P(
    ErrorPages, PageOrError,
    ::testing::Values(
        FailedStep{"not_found", std::make_exception_ptr(Pavona::NotFoundException("went wrong")), 404, 404, false,
                   "went wrong"},
        FailedStep{"not_found_as_500", std::make_exception_ptr(Pavona::NotFoundException("went wrong")), 500, 500,
                   false, "went wrong"},
        FailedStep{"info", std::make_exception_ptr(Pavona::InfoException("went wrong")), 404, 500, false, "went wrong"},
        // The platform refusing a question is an information error: the message page with 500 and
        // the platform client's own words, whatever the platform's status was.
        FailedStep{"platform_refusal",
                   std::make_exception_ptr(YoutubeAPI::PlatformRefusal(Pavona::fill_html("went wrong", ""), 404)), 404,
                   500, false, "went wrong"},
        FailedStep{"platform_forbidden",
                   std::make_exception_ptr(YoutubeAPI::PlatformRefusal(Pavona::fill_html("went wrong", ""), 403)), 404,
                   500, false, "went wrong"},
        FailedStep{"other", std::make_exception_ptr(std::runtime_error("went wrong")), 404, 500, true, "went wrong"}),
    [](const auto& info) { return info.param.name; });

// A null exception_ptr makes the step succeed with 7. That value must come back unchanged, with
// the response still at 200, so page_or_error may not touch the response before a failure.
TEST_F(ErrorPages, PageOrErrorPassesAStepThatSucceeds) {
  Request r("/watch?v=x");
  EXPECT_EQ(TestSupport::run(
                [&] { return Pavona::Frontend::page_or_error(r.context, TestSupport::step_failing_with(nullptr)); }),
            7);
  EXPECT_EQ(r.response.status(), 200);
}

// A context built by hand lacks the state the other tests get from PageTest::Request. Both the
// message page and the crash page then throw std::out_of_range instead of falling back to
// defaults, so that state must be in place before an error page is asked for.
TEST_F(ErrorPages, NeedThePreferences) {
  Pavona::Http::Router router;
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Context context(request, response, router);
  EXPECT_THROW(error_template_helper(context, 404, "x"), std::out_of_range);
  EXPECT_THROW(error_template_helper(context, 500, std::runtime_error("x")), std::out_of_range);
}

}  // namespace
