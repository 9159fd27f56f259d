/*
 * Runs json_or_error against steps that fail and one that succeeds. A table row pairs an exception
 * with a status choice and the answer expected; the parameterised test passes both to
 * json_or_error and compares the halt's body with the response's status and content type. The last
 * test covers the path without a failure, where the step's value comes back and the response keeps
 * its status.
 */
#include "server/web/api/request_values.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/router.hpp"
#include "tests/support/halt.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Pavona::Routes::API::ErrorStatuses;

// A context over a fresh request and response.
struct Exchange {
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  // Members are initialised in the order they are declared, so the context stays last: it is built
  // from the three above.
  Pavona::Http::Context ctx{request, response, router};
};

struct FailedStep {
  std::string name;
  std::exception_ptr error;
  // An empty value leaves the ordinary choice: 404 for something not found, 500 for another
  // failure.
  ErrorStatuses statuses;
  int want_status;
  std::string want_body;
};

class JsonOrError : public ::testing::TestWithParam<FailedStep> {};

TEST_P(JsonOrError, HaltsWithTheErrorObjectOfTheFailure) {
  const FailedStep& c = GetParam();
  Exchange exchange;
  const std::optional<Pavona::Http::Halt> halt = TestSupport::halt_of([&] {
    return Pavona::Routes::API::json_or_error(exchange.ctx, TestSupport::step_failing_with(c.error), c.statuses);
  });
  // Stops here when nothing halted, because the body is read through the optional below.
  ASSERT_TRUE(halt);
  EXPECT_EQ(exchange.response.status(), c.want_status);
  EXPECT_EQ(exchange.response.header("Content-Type"), "application/json");
  EXPECT_EQ(halt->body, c.want_body);
}

const std::exception_ptr kNotFound = std::make_exception_ptr(Pavona::NotFoundException("No such video"));
const std::exception_ptr kOther = std::make_exception_ptr(std::out_of_range("index 3"));
// The filled text reads "Refused 403": the argument takes the place of the part in backticks.
const std::exception_ptr kRefused =
    std::make_exception_ptr(YoutubeAPI::PlatformRefusal(Pavona::fill_html("Refused `x`", "403"), 403));
// The platform client's own words, as any information error's.
constexpr const char* kRefusedBody = R"({"error":"Refused 403"})";
// In this raw string \n is two characters, the JSON escape, as the body spells it.
constexpr const char* kOtherBody = R"({"error":"index 3","errorBacktrace":"index 3 (std::out_of_range)\n"})";

INSTANTIATE_TEST_SUITE_P(
    Table, JsonOrError,
    ::testing::Values(
        FailedStep{"not_found", kNotFound, {}, 404, R"({"error":"No such video"})"},
        FailedStep{"other", kOther, {}, 500, kOtherBody},
        FailedStep{"not_found_all_bad_request", kNotFound, Pavona::Routes::API::kAllBadRequest, 400,
                   R"({"error":"No such video"})"},
        FailedStep{"other_all_bad_request", kOther, Pavona::Routes::API::kAllBadRequest, 400, kOtherBody},
        FailedStep{"not_found_all_server_error", kNotFound, Pavona::Routes::API::kAllServerError, 500,
                   R"({"error":"No such video"})"},
        // The platform refusing a question is an information error, with the status the route gives one.
        FailedStep{"refused", kRefused, {}, 500, kRefusedBody},
        FailedStep{"refused_all_server_error", kRefused, Pavona::Routes::API::kAllServerError, 500, kRefusedBody},
        FailedStep{"refused_all_bad_request", kRefused, Pavona::Routes::API::kAllBadRequest, 400, kRefusedBody}),
    [](const auto& info) { return info.param.name; });

TEST(JsonOrErrorPasses, AStepThatSucceeds) {
  Exchange exchange;
  // A null exception makes the step succeed with 7, which must come through unchanged.
  EXPECT_EQ(TestSupport::run([&] {
              return Pavona::Routes::API::json_or_error(exchange.ctx, TestSupport::step_failing_with(nullptr));
            }),
            7);
  EXPECT_EQ(exchange.response.status(), 200);
}

}  // namespace
