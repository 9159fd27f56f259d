/*
 * Checks what answer_failure makes of a thrown exception for a given route family: the body it
 * returns, and the status and content type it leaves on the response. A table of cases builds an
 * exception, rethrows it and hands it over as a std::exception, so the answer has to depend on the
 * dynamic type. The later tests cover the other outcome, an empty optional, by which the function
 * declines and leaves the exception to its caller. The last one goes through failure_answer, which
 * yields the same behaviour as a callable bound to a family.
 */
#include "server/routing/failure_answers.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/refusal.hpp"
#include "server/web/http/router.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using Pavona::Http::Context;
using Pavona::Routing::RouteFamily;

// Whatever answer_failure writes through ctx shows up in response here, so ctx refers to the
// members beside it. Members are initialised in declaration order, so ctx has to stay last, and a
// copied Exchange would not have a ctx of its own to match.
struct Exchange {
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  Context ctx{request, response, router};
};

struct AnswerCase {
  std::string name;
  RouteFamily family;
  // A factory rather than a ready exception, so that the object is built when the test body runs
  // and not while the table is registered.
  std::function<std::exception_ptr()> error;
  int want_status;
  std::string want_type;  // "" for none set
  std::string want_body;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// E is spelled out and Args are deduced. The arguments are captured by value, so the returned
// function can be called long after this one has returned; string literals are captured as
// pointers, which stay valid for the whole run.
template <class E, class... Args>
std::function<std::exception_ptr()> failing(Args... args) {
  return [=] { return std::make_exception_ptr(E(args...)); };
}

class FamilyAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FamilyAnswers, AnswerTheSystemsFailuresWithTheirStatus) {
  const AnswerCase& c = GetParam();
  Exchange exchange;
  std::optional<std::string> body;
  try {
    // Rethrowing lets the handler below bind to the real object by reference, so its derived type
    // is kept.
    std::rethrow_exception(c.error());
  } catch (const std::exception& error) {
    body = Pavona::Routing::answer_failure(c.family, exchange.ctx, error);
  }
  // Stops the test before the optional is dereferenced. It also separates an empty body from no
  // answer: the media rows want "", which is still an answer.
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, c.want_body);
  EXPECT_EQ(exchange.response.status(), c.want_status);
  // A missing header is read as "", which is how the media rows state that no type is set.
  EXPECT_EQ(exchange.response.header("Content-Type").value_or(""), c.want_type);
}

using Cause = Pavona::PlatformFailureException::Cause;

INSTANTIATE_TEST_SUITE_P(
    JsonAndMedia, FamilyAnswers,
    ::testing::Values(
        AnswerCase{"json_refusal", RouteFamily::Json, failing<Pavona::Http::Refusal>(400, "Invalid title."), 400,
                   "application/json", R"({"error":"Invalid title."})"},
        AnswerCase{"json_not_found", RouteFamily::Json, failing<Pavona::NotFoundException>("This video is unavailable"),
                   404, "application/json", R"({"error":"This video is unavailable"})"},
        AnswerCase{"json_info", RouteFamily::Json, failing<Pavona::InfoException>("Refused"), 500, "application/json",
                   R"({"error":"Refused"})"},
        AnswerCase{"signed_in_refusal", RouteFamily::SignedIn, failing<Pavona::Http::Refusal>(400, "Invalid title."),
                   400, "application/json", R"({"error":"Invalid title."})"},
        AnswerCase{"media_bare_refusal", RouteFamily::Media, failing<Pavona::Http::Refusal>(403, ""), 403, "", ""},
        AnswerCase{"media_not_found", RouteFamily::Media, failing<Pavona::NotFoundException>("gone"), 404, "", ""},
        AnswerCase{"media_platform_unreachable", RouteFamily::Media,
                   failing<Pavona::PlatformFailureException>(Cause::Unreachable, "refused"), 502, "", ""},
        // The platform refusing a question (any status but 200, or an answer holding an error) is
        // the information error it is: 500 with the platform client's own words, whatever the
        // platform's status was.
        AnswerCase{"json_platform_refusal", RouteFamily::Json,
                   failing<YoutubeAPI::PlatformRefusal>(Pavona::fill_html("Refused <b>`x`</b>", "here"), 403), 500,
                   "application/json", R"({"error":"Refused <b>here</b>"})"},
        AnswerCase{"json_platform_refusal_404", RouteFamily::Json,
                   failing<YoutubeAPI::PlatformRefusal>(Pavona::fill_html("Refused", ""), 404), 500, "application/json",
                   R"({"error":"Refused"})"},
        AnswerCase{"media_platform_refusal_404", RouteFamily::Media,
                   failing<YoutubeAPI::PlatformRefusal>(Pavona::fill_html("Refused", ""), 404), 500, "", ""},
        AnswerCase{"media_platform_refusal", RouteFamily::Media,
                   failing<YoutubeAPI::PlatformRefusal>(Pavona::fill_html("Refused", ""), 429), 500, "", ""}),
    [](const auto& info) { return info.param.name; });

// The platform's failure is written by the error object's own rules; only its status and type
// are this edge's.
TEST(FamilyAnswers, APlatformFailureKeepsItsOwnStatusInJson) {
  for (const auto& [cause, status] : {std::pair{Cause::BadAnswer, 502}, std::pair{Cause::TimedOut, 504}}) {
    Exchange exchange;
    const Pavona::PlatformFailureException failure(cause, "garbage");
    const std::optional<std::string> body = Pavona::Routing::answer_failure(RouteFamily::Json, exchange.ctx, failure);
    ASSERT_TRUE(body);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
    // the rest of the object is left open.
    EXPECT_EQ(body->rfind("{\"error\":", 0), 0u) << *body;
    EXPECT_EQ(exchange.response.status(), status);
  }
}

TEST(FamilyAnswers, LeaveFaultsAndSentAnswersToTheExceptionHandler) {
  for (RouteFamily family : {RouteFamily::Page, RouteFamily::Json, RouteFamily::Media}) {
    Exchange fault;
    EXPECT_FALSE(Pavona::Routing::answer_failure(family, fault.ctx, std::runtime_error("bug")));
    EXPECT_FALSE(Pavona::Routing::answer_failure(family, fault.ctx, Pavona::BrokenTubeException("odd answer")));
    Exchange sent;
    // Json answers the same kind of refusal with its status, but once the headers are out no
    // status can be changed, so the call has to decline.
    sent.response.mark_headers_sent();
    EXPECT_FALSE(Pavona::Routing::answer_failure(family, sent.ctx, Pavona::Http::Refusal(400, "late")));
  }
}

// What escapes a signed-in API action is the authentication handler's to answer (403).
TEST(FamilyAnswers, SignedInApiPassesOnAllButItsRefusals) {
  Exchange exchange;
  EXPECT_FALSE(Pavona::Routing::answer_failure(RouteFamily::SignedIn, exchange.ctx,
                                               Pavona::InfoException("Deleted or invalid channel")));
  // The same exception gets a 404 from the Json and Media families, so the family decides here,
  // not the type.
  EXPECT_FALSE(Pavona::Routing::answer_failure(RouteFamily::SignedIn, exchange.ctx, Pavona::NotFoundException("gone")));
  EXPECT_FALSE(Pavona::Routing::answer_failure(
      RouteFamily::SignedIn, exchange.ctx,
      Pavona::PlatformFailureException(Pavona::PlatformFailureException::Cause::Unreachable, "refused")));
}

TEST(FailureAnswer, IsTheAnswerOfTheFamily) {
  const Pavona::Http::Refusal refusal(429, "Too many");
  Exchange json;
  // An empty optional compares unequal to any string, so this also proves that an answer was
  // given, as does the comparison with "" below.
  EXPECT_EQ(Pavona::Routing::failure_answer(RouteFamily::Json)(json.ctx, refusal), R"({"error":"Too many"})");
  EXPECT_EQ(json.response.status(), 429);
  Exchange media;
  EXPECT_EQ(Pavona::Routing::failure_answer(RouteFamily::Media)(media.ctx, Pavona::NotFoundException("gone")), "");
  EXPECT_EQ(media.response.status(), 404);
  Exchange page;
  EXPECT_FALSE(Pavona::Routing::failure_answer(RouteFamily::Page)(page.ctx, std::runtime_error("bug")));
}

}  // namespace
