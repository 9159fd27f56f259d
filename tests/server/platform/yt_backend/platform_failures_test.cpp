/*
 * Sorts errors into failures of the platform and everything else, then checks that real calls
 * report them that way. The first group hands constructed exceptions straight to the classifier
 * and uses no network. The second runs an API call and a page fetch against a fake platform or a
 * refusing port, and failure_of turns whatever is raised into text with a prefix for its cause.
 * Broken connections and unreadable answers count as platform failures, while a refusing status
 * from the API remains an ordinary message for the user.
 */
#include "server/platform/yt_backend/platform_failures.hpp"

#include "server/base/core/resource_pool.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/endpoints.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace BackendTest;
using Pavona::PlatformFailureException;
using Cause = PlatformFailureException::Cause;
using Pavona::Core::Task;

namespace {

// --- which errors are the platform's -------------------------------------------------------------

struct ErrorCase {
  const char* name;
  // Builds the exception on the heap behind a base pointer. This keeps its real type, which the
  // classifier needs; a copy into a std::exception would slice it off.
  std::function<std::unique_ptr<std::exception>()> make;
  // Empty when the error is not the platform's, in which case the classifier must return nothing.
  std::optional<Cause> want;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

template <class E>
std::function<std::unique_ptr<std::exception>()> error(const char* message) {
  // The pointer is captured, not the text, so the message must outlive the returned function. The
  // string literals used below do.
  return [message] { return std::make_unique<E>(message); };
}

class ErrorKinds : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorKinds, AreToldApart) {
  const ErrorCase& c = GetParam();
  const std::unique_ptr<std::exception> raised = c.make();
  const std::optional<PlatformFailureException> failure = Pavona::YtBackend::platform_failure(*raised);
  // This has to be an ASSERT: with one side empty and the other not, the code below would read an
  // empty optional. When both are empty the test ends at the next line.
  ASSERT_EQ(failure.has_value(), c.want.has_value());
  if (!failure) return;
  EXPECT_EQ(failure->cause(), *c.want);
  // A timeout maps to 504, and the other two causes both map to 502.
  EXPECT_EQ(failure->http_status(), *c.want == Cause::TimedOut ? 504 : 502);
  // The detail of the failure is the error's own message.
  EXPECT_TRUE(std::string(failure->what()).ends_with(raised->what())) << failure->what();
}

// Failures to resolve, connect or agree on TLS count as unreachable, and so does a reset
// connection. Waiting too long for a free pooled client counts as a timeout, just like a slow
// read. The last four rows are errors of the server itself or refusals meant for the user, so they
// expect no platform failure. Two rows use their own lambdas because their constructors take
// something other than a single message.
INSTANTIATE_TEST_SUITE_P(
    PlatformFailures, ErrorKinds,
    testing::Values(
        ErrorCase{"Refused", error<Pavona::HttpClient::ConnectError>("Connection refused"), Cause::Unreachable},
        ErrorCase{"NameUnknown", error<Pavona::HttpClient::ResolveError>("Hostname lookup failed"), Cause::Unreachable},
        ErrorCase{"Reset", error<Pavona::HttpClient::IoError>("Connection reset by peer"), Cause::Unreachable},
        ErrorCase{"Tls", error<Pavona::HttpClient::TlsError>("certificate verify failed"), Cause::Unreachable},
        ErrorCase{"ReadTimedOut", error<Pavona::HttpClient::TimeoutError>("Read timed out"), Cause::TimedOut},
        ErrorCase{"NoFreeClient",
                  [] { return std::make_unique<Pavona::Core::CheckoutTimeout>(std::chrono::seconds(5)); },
                  Cause::TimedOut},
        ErrorCase{"NotHttp", error<Pavona::HttpClient::ProtocolError>("bad status line"), Cause::BadAnswer},
        ErrorCase{"Undecodable", error<Pavona::HttpClient::DecodeError>("corrupt gzip"), Cause::BadAnswer},
        ErrorCase{"TooLarge", error<Pavona::HttpClient::BodyTooLarge>("body too large"), Cause::BadAnswer},
        ErrorCase{"AlreadyTold", [] { return std::make_unique<PlatformFailureException>(Cause::TimedOut, "slow"); },
                  Cause::TimedOut},
        ErrorCase{"OwnBadRequest", error<Pavona::HttpClient::RequestError>("bad header"), std::nullopt},
        ErrorCase{"ProxySettings", error<Pavona::HttpClient::ProxyError>("unknown proxy type"), std::nullopt},
        ErrorCase{"Refusal", error<Pavona::InfoException>("This video is private"), std::nullopt},
        ErrorCase{"OwnFault", error<std::logic_error>("pool not built"), std::nullopt}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// --- the platform failing the API and its pages -------------------------------------------------

class PlatformAsked : public Fixture {
 protected:
  // What the call raises: the cause of a platform failure with its message, or "other: " and
  // the message of anything else.
  std::string failure_of(std::function<Task<void>()> call) {
    return TestSupport::run([&]() -> Task<std::string> {
      // The handler for PlatformFailureException must stay ahead of the one for std::exception,
      // its base, or each failure would be reported as "other: " without its cause.
      try {
        co_await call();
      } catch (const PlatformFailureException& failure) {
        const char* cause = failure.cause() == Cause::Unreachable ? "unreachable: "
                            : failure.cause() == Cause::TimedOut  ? "timed out: "
                                                                  : "bad answer: ";
        co_return cause + std::string(failure.what());
      } catch (const std::exception& e) {
        co_return "other: " + std::string(e.what());
      }
      co_return std::string("no error");
    });
  }

  // These wrappers drop the result and give both calls one signature, so failure_of can run
  // either; it looks only at what is raised.
  Task<void> browse() { co_await YoutubeAPI::browse(platform_pool(), "UCabc", ""); }
  Task<void> page() { co_await YoutubeAPI::get_page(platform_pool(), "/user/someone"); }
};

struct AnswerCase {
  const char* name;
  Reply reply;
  std::string want;  // the start of failure_of's text for the API
  // Requests the fake platform should have received, with any retry included.
  std::size_t attempts;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class PlatformAnswers : public PlatformAsked, public testing::WithParamInterface<AnswerCase> {};

TEST_P(PlatformAnswers, OfTheApiAreToldAsItsFailures) {
  const AnswerCase& c = GetParam();
  // The reply is copied into the handler because the handler runs again for each attempt.
  start_platform([reply = c.reply](const Recorded&) { return reply; });
  const std::string got = failure_of([this] { return browse(); });
  EXPECT_TRUE(got.starts_with(c.want)) << got;
  EXPECT_EQ(platform().requests().size(), c.attempts);
  // Told once in the log, whether or not it was retried.
  int warnings = 0;
  // Each comparison adds 0 or 1, so this counts the lines with that beginning and passes over the
  // other log output.
  for (const std::string& line : log_lines()) warnings += line.starts_with("[warn] YoutubeAPI: The video platform");
  EXPECT_EQ(warnings, 1);
}

// A complete HTTP answer that isn't JSON is not asked for again, hence one attempt. The other two
// rows break at the HTTP level and are retried, hence two. A connection closed without an answer
// counts as a bad answer and not as an unreachable platform, since the connection itself was made.
INSTANTIATE_TEST_SUITE_P(
    PlatformFailures, PlatformAnswers,
    testing::Values(AnswerCase{"NotJson", Reply{answer("<html>a page</html>", "Content-Type: text/html\r\n")},
                               "bad answer: The video platform answered with an error: no JSON for /youtubei/v1/browse",
                               1},
                    AnswerCase{"NotHttp", Reply{"SSH-2.0-OpenSSH\r\n\r\n", true}, "bad answer: ", 2},
                    AnswerCase{"ClosedUnanswered", Reply{"", true}, "bad answer: ", 2}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(PlatformAsked, ARefusedConnectionIsAnUnreachablePlatform) {
  Refuser refuser;
  // Points host names at the refusing port, so calls that go to the platform's usual host fail
  // while connecting.
  resolve_names_to(refuser.port());

  // The std::function type is spelled out because two lambdas have different types and the braced
  // list needs a single element type.
  for (const auto& call : {std::function<Task<void>()>([this] { return browse(); }),
                           std::function<Task<void>()>([this] { return page(); })}) {
    const std::string got = failure_of(call);
    EXPECT_TRUE(got.starts_with("unreachable: The video platform could not be reached: ")) << got;
    EXPECT_NE(got.find("Connection refused"), std::string::npos) << got;
  }
}

TEST_F(PlatformAsked, APageIsTheCallersToReadWhateverItsStatus) {
  // The same status makes an API call fail, as the next tests show. A page fetch hands it over
  // without raising.
  start_platform([](const Recorded&) { return Reply{answer("<html>down</html>", {}, 503)}; });
  const std::string got = failure_of([this] { return page(); });
  EXPECT_EQ(got, "no error");
}

// Any status but 200, a server error's too, is the platform's refusal of the question: the
// user's to read, in the platform client's own words, not a failure of the platform's.
class RefusingStatuses : public PlatformAsked, public testing::WithParamInterface<int> {};

TEST_P(RefusingStatuses, OfTheApiStayTheUsersToRead) {
  const int status = GetParam();
  start_platform([status](const Recorded&) { return Reply{answer("<html>no</html>", {}, status)}; });
  const std::string got = failure_of([this] { return browse(); });
  // The "other: " prefix shows that the exception is not a PlatformFailureException, even for 500
  // and 503.
  EXPECT_EQ(got, "other: Error: non 200 status code. Youtube API returned status code " + std::to_string(status) + ".");
  // A refusing status is retried once before it is reported.
  EXPECT_EQ(platform().requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(PlatformFailures, RefusingStatuses, testing::Values(403, 404, 429, 500, 503));

}  // namespace
