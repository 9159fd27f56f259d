/*
 * Checks the JSON error answers that error_json_helper builds from a message, with or without
 * extra entries, or from an exception. Each table row calls the helper on a fresh context, then
 * compares the returned body, the status and the content type. The last test covers calls that
 * throw instead of answering.
 */
#include "server/web/error_json/error_json.hpp"

#include "server/base/errors/exceptions.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/router.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using Pavona::Http::Context;

// A context over a fresh request and response.
struct Exchange {
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  // Built from the three members above, so it has to stay declared last: members are initialised
  // in declaration order.
  Context ctx{request, response, router};
};

struct JsonCase {
  std::string name;
  int status;
  // A callable, so that a row can choose the overload it tests; it returns the body and leaves
  // status and type on the response.
  std::function<std::string(Context&)> call;
  std::string want_body;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class ErrorJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ErrorJson, SetsTypeAndStatusAndWritesTheObject) {
  Exchange exchange;
  const JsonCase& c = GetParam();
  EXPECT_EQ(c.call(exchange.ctx), c.want_body);
  EXPECT_EQ(exchange.response.status(), c.status);
  EXPECT_EQ(exchange.response.header("Content-Type"), "application/json");
}

using Pavona::Routing::error_json_helper;

std::string nested_failure(Context& ctx) {
  try {
    try {
      throw Pavona::BrokenTubeException("Missing JSON element \"videoDetails\"");
    } catch (...) {
      // Keeps the BrokenTubeException inside the new runtime_error, which works only while the
      // first is being handled. The backtrace then lists both, outer first, with "Caused by: "
      // before the inner one.
      std::throw_with_nested(std::runtime_error("player failed"));
    }
  } catch (const std::exception& e) {
    return error_json_helper(ctx, 500, e);
  }
  // Not reached, since the inner block throws on each call; it only gives this path a return
  // value.
  return "";
}

// InfoException and NotFoundException give the message alone, while BrokenTubeException and the
// standard exceptions add errorBacktrace. An empty message stays "" for an InfoException but
// becomes null for a runtime_error. Bodies are compared as text, so key order counts, and the \n
// in the raw strings is the JSON escape, not a line break.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorJson,
    ::testing::Values(
        JsonCase{"message", 404, [](Context& ctx) { return error_json_helper(ctx, 404, "Playlist does not exist."); },
                 R"({"error":"Playlist does not exist."})"},
        JsonCase{"message escaped", 400, [](Context& ctx) { return error_json_helper(ctx, 400, "a \"b\"\n<c>"); },
                 R"({"error":"a \"b\"\n<c>"})"},
        JsonCase{"extra entries", 302,
                 [](Context& ctx) {
                   return error_json_helper(ctx, 302, "Channel is unavailable", {{"authorId", "UCnew"}});
                 },
                 R"({"error":"Channel is unavailable","authorId":"UCnew"})"},
        JsonCase{"extra error replaces the message", 400,
                 [](Context& ctx) {
                   // The extra "error" takes over the value but keeps the first place, so "second"
                   // leads the object and "a" follows.
                   return error_json_helper(ctx, 400, "first", {{"a", "1"}, {"error", "second"}});
                 },
                 R"({"error":"second","a":"1"})"},
        JsonCase{"info exception", 500,
                 [](Context& ctx) { return error_json_helper(ctx, 500, Pavona::InfoException("Video unavailable")); },
                 R"({"error":"Video unavailable"})"},
        JsonCase{"not found exception", 404,
                 [](Context& ctx) {
                   return error_json_helper(ctx, 404, Pavona::NotFoundException("This channel does not exist."));
                 },
                 R"({"error":"This channel does not exist."})"},
        JsonCase{"info exception without message", 404,
                 [](Context& ctx) { return error_json_helper(ctx, 404, Pavona::InfoException("")); },
                 R"({"error":""})"},
        JsonCase{"broken tube", 500,
                 [](Context& ctx) {
                   // A backtrace line is the message, then the type in parentheses; this type
                   // appears without its namespace, while the std types keep theirs.
                   return error_json_helper(ctx, 500,
                                            Pavona::BrokenTubeException("Missing JSON element \"videoDetails\""));
                 },
                 R"({"error":"Missing JSON element \"videoDetails\"",)"
                 R"("errorBacktrace":"Missing JSON element \"videoDetails\" (BrokenTubeException)\n"})"},
        // The platform's failure is not this server's: its own status, its cause's sentence, and
        // neither the detail nor a report.
        JsonCase{"platform unreachable", 502,
                 [](Context& ctx) {
                   using Failure = Pavona::PlatformFailureException;
                   // Passing 500 here and 400 in the next row makes no difference: the cause
                   // decides, giving 502 for Unreachable and 504 for TimedOut.
                   return error_json_helper(ctx, 500, Failure(Failure::Cause::Unreachable, "Connection refused"));
                 },
                 R"({"error":"The video platform could not be reached."})"},
        JsonCase{"platform timed out", 504,
                 [](Context& ctx) {
                   using Failure = Pavona::PlatformFailureException;
                   return error_json_helper(ctx, 400, Failure(Failure::Cause::TimedOut, "Read timed out"));
                 },
                 R"({"error":"The video platform did not answer in time."})"},
        JsonCase{"other exception", 500,
                 [](Context& ctx) { return error_json_helper(ctx, 500, std::out_of_range("index 3")); },
                 R"({"error":"index 3","errorBacktrace":"index 3 (std::out_of_range)\n"})"},
        JsonCase{"exception without message", 500,
                 [](Context& ctx) { return error_json_helper(ctx, 500, std::runtime_error("")); },
                 R"({"error":null,"errorBacktrace":" (std::runtime_error)\n"})"},
        // Text that quotes outside bytes stays UTF-8: what is not becomes U+FFFD.
        JsonCase{"message of bytes that are no utf8", 400,
                 [](Context& ctx) { return error_json_helper(ctx, 400, "Invalid Int32: \"\xFF\""); },
                 "{\"error\":\"Invalid Int32: \\\"\xEF\xBF\xBD\\\"\"}"},
        JsonCase{"extra entry of bytes that are no utf8", 302,
                 [](Context& ctx) {
                   // The lone byte C0 becomes the three bytes EF BF BD. In the next row the
                   // cut-off sequence E2 82 becomes one U+FFFD, not two, in both the message and
                   // the backtrace.
                   return error_json_helper(ctx, 302, "moved", {{"authorId", "UC\xC0"}});
                 },
                 "{\"error\":\"moved\",\"authorId\":\"UC\xEF\xBF\xBD\"}"},
        JsonCase{"exception of bytes that are no utf8", 500,
                 [](Context& ctx) { return error_json_helper(ctx, 500, std::invalid_argument("bad \xE2\x82")); },
                 "{\"error\":\"bad \xEF\xBF\xBD\",\"errorBacktrace\":\"bad \xEF\xBF\xBD (std::invalid_argument)\\n\"}"},
        JsonCase{"cause", 500, nested_failure,
                 R"({"error":"player failed","errorBacktrace":"player failed )"
                 R"((std::runtime_error)\nCaused by: )"
                 R"(Missing JSON element \"videoDetails\" (BrokenTubeException)\n"})"}));

TEST(ErrorJsonRefusals, FailOnceTheHeadersAreOutOrForABadStatus) {
  Exchange exchange;
  exchange.response.mark_headers_sent();
  EXPECT_THROW(error_json_helper(exchange.ctx, 404, "x"), Pavona::Http::HeadersSentError);
  // A new exchange is needed: the first is already marked as sent, so it could not show that
  // status 1000 is refused on its own account.
  Exchange other;
  EXPECT_THROW(error_json_helper(other.ctx, 1000, "x"), std::invalid_argument);
}

}  // namespace
