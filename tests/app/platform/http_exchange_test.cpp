// HttpSession::exchange against a real HTTP server on the loopback interface: header fields,
// the kinds of failure, the body bound and redirects that the caller vets.
#include "app/platform/http_session.hpp"

#include <gtest/gtest.h>

#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"
#include "tests/app/test_files.hpp"

using namespace Nimbrel::Platform;
using namespace std::chrono_literals;
using NimbrelTest::LoopbackServer;

namespace {

// Blocks until the task has ended, so the lambda may refer to the local request. An HttpError
// leaves through runTask, which failureOf relies on.
HttpResponse exchange(HttpRequest request) {
  return NimbrelTest::runTask<HttpResponse>(
      [&](const Cancellation& c) { return HttpSession::local().exchange(request, c); });
}

// Turns a failure into its kind for comparison. Exceptions of other types pass through and fail
// the test.
HttpError::Kind failureOf(HttpRequest request) {
  try {
    exchange(std::move(request));
  } catch (const HttpError& e) {
    return e.kind();
  }
  // This records the failure without returning. The kind returned next is only a filler, and the
  // test fails even where it happens to match.
  ADD_FAILURE() << "answered";
  return HttpError::Kind::invalidAddress;
}

class HttpExchange : public ::testing::Test {
 protected:
  HttpRequest get(std::string_view path) const {
    HttpRequest request;
    request.url = server_.url(path);
    return request;
  }
  LoopbackServer server_;
};

TEST_F(HttpExchange, AnswersCarryStatusHeaderFieldsAndTheirAddress) {
  server_.handle("/a", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 418;
    reply.body = "{}";
    // Mixed case and a parameter, so the expected "application/json" needs both lower-casing and a
    // cut at the semicolon.
    reply.contentType = "Application/JSON; charset=utf-8";
    reply.headers = {{"X-Note", "one"}};
    return reply;
  });
  // The handler is registered for "/a" alone, yet the query must still appear in the address of
  // the response.
  HttpRequest request = get("/a?x=1");
  request.headers = {{"Accept-Language", "th-TH,th;q=0.9"}};
  const HttpResponse response = exchange(request);
  EXPECT_EQ(response.status, 418u);
  EXPECT_EQ(response.body, "{}");
  EXPECT_EQ(response.header("x-note"), "one");
  EXPECT_EQ(response.contentType(), "application/json");
  EXPECT_EQ(response.declaredLength(), 2u);
  EXPECT_EQ(response.url, server_.url("/a?x=1"));
  EXPECT_EQ(server_.requests().back().header("accept-language"), "th-TH,th;q=0.9");
}

TEST_F(HttpExchange, EachFailureSaysWhatKindItIs) {
  HttpRequest refused;
  // Nothing listens on a port that was just found free, so the connection is refused.
  refused.url = "http://127.0.0.1:" + std::to_string(NimbrelTest::freeLoopbackPort()) + "/";
  EXPECT_EQ(failureOf(refused), HttpError::Kind::connectionFailed);
  HttpRequest invalid;
  invalid.url = "not an address";
  EXPECT_EQ(failureOf(invalid), HttpError::Kind::invalidAddress);

  server_.handle("/hang", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.hang = true;
    return reply;
  });
  HttpRequest slow = get("/hang");
  slow.timeout = 200ms;
  EXPECT_EQ(failureOf(slow), HttpError::Kind::timedOut);
  // With an hour to go, the deadline cannot be what ends this request. It is run directly because
  // failureOf offers no way to cancel.
  slow.timeout = 3600s;
  EXPECT_THROW(NimbrelTest::runTask<HttpResponse>(
                   [&](const Cancellation& c) { return HttpSession::local().exchange(slow, c); }, 50),
               CancelledError);
}

TEST_F(HttpExchange, ABodyOverItsBoundFailsWhetherDeclaredOrRead) {
  // A declared length can be refused from the header alone, while a chunked body gives no total in
  // advance and has to be counted as it is read. The bound is inclusive: 5000 bytes fail at 4999
  // and pass at 5000.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "declared");
    // The flag is captured by value because the handler stays registered after this pass of the
    // loop.
    server_.handle(chunked ? "/chunked" : "/declared", [chunked](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      reply.body = std::string(5000, 'x');
      reply.chunked = chunked;
      return reply;
    });
    HttpRequest request = get(chunked ? "/chunked" : "/declared");
    request.maxBodyBytes = 4999;
    EXPECT_EQ(failureOf(request), HttpError::Kind::bodyTooLarge);
    request.maxBodyBytes = 5000;
    EXPECT_EQ(exchange(request).body.size(), 5000u);
  }
}

TEST_F(HttpExchange, RedirectsGoOnlyWhereTheRequestAllows) {
  // A second server on the same host differs only by its port, which is enough to count as another
  // place.
  LoopbackServer elsewhere;
  elsewhere.handle("/there", [](const LoopbackServer::Request&) { return LoopbackServer::Reply{}; });
  server_.handle("/here", [](const LoopbackServer::Request&) { return LoopbackServer::Reply{}; });
  server_.handle("/near", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 302;
    reply.headers = {{"Location", "/here?y=2"}};
    return reply;
  });
  // Refers to the local server, so this path may be requested only while the test body runs.
  server_.handle("/far", [&](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 307;
    reply.headers = {{"Location", elsewhere.url("/there")}};
    return reply;
  });
  server_.handle("/loop", [](const LoopbackServer::Request&) {
    LoopbackServer::Reply reply;
    reply.status = 301;
    reply.headers = {{"Location", "/loop"}};
    return reply;
  });
  const std::string origin = server_.url();
  // The added slash closes the port number. Without it, an origin ending in :4000 would also match
  // an address at :40001.
  const auto sameServer = [origin](const std::string& url) { return url.starts_with(origin + "/"); };

  HttpRequest near = get("/near");
  near.allowRedirect = sameServer;
  const HttpResponse followed = exchange(near);
  EXPECT_EQ(followed.status, 200u);
  // The relative Location was resolved against the server that sent it, with its query kept.
  EXPECT_EQ(followed.url, server_.url("/here?y=2"));

  HttpRequest far = get("/far");
  far.allowRedirect = sameServer;
  EXPECT_EQ(failureOf(far), HttpError::Kind::redirectRefused);
  // The refusal comes before any request is sent to the other server.
  EXPECT_TRUE(elsewhere.requests().empty());
  far.allowRedirect = [](const std::string&) { return true; };
  EXPECT_EQ(exchange(far).url, elsewhere.url("/there"));

  // Every hop of this loop is allowed by the predicate, so only the limit on the number of
  // redirects can end it.
  HttpRequest loop = get("/loop");
  loop.allowRedirect = sameServer;
  EXPECT_EQ(failureOf(loop), HttpError::Kind::tooManyRedirects);
}

}  // namespace
