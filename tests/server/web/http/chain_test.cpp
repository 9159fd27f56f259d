/*
 * Runs a real server and checks the path of a request through its chain: custom handlers, filters,
 * the route's action, and the answer given when one of them fails. ChainTest registers the routes
 * and error handlers that the tests share, and a test adds its own before it calls serve. The
 * lambda given to serve makes the requests and stores the replies in locals, which are checked
 * once serve has returned. Failures are checked from both sides, by the reply and by the text in
 * the log.
 */
#include "server/web/http/server.hpp"

#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/halt.hpp"
#include "server/web/http/route_list.hpp"
#include "tests/server/web/http/server_fixture.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using HttpTest::fetch;
using HttpTest::Reply;
using HttpTest::ServerTest;
using Pavona::Core::Task;
using Pavona::Http::Context;

// A step of an action: "value", or std::runtime_error("step failed").
Task<std::string> step(bool fails) {
  // Thrown inside a coroutine, so the failure reaches whoever awaits the task and not the caller
  // of step.
  if (fails) throw std::runtime_error("step failed");
  co_return "value";
}

// An action that awaits its step through or_halt: a failure is answered 503 with its message,
// and the action's own catch of std::exception lets the halt pass.
Task<std::string> halting_action(Context& ctx, bool fails) {
  // Sets the status on the response and returns the body; both must end up in the answer.
  const auto answer = [&ctx](const std::exception& error) {
    ctx.response().set_status(503);
    return std::string{"answered: "} + error.what();
  };
  try {
    co_return co_await Pavona::Http::or_halt(step(fails), answer);
  } catch (const std::exception&) {
  }
  // Reached only if the catch above took the failure. The reply would then hold this text and not
  // "answered: step failed".
  co_return "the action's own catch";
}

class ChainTest : public ServerTest {
 protected:
  ChainTest() {
    // A missing route comes without an exception, so the pointer is null and must be checked
    // before use. "unexpected" in a reply would mean that a failure was sent here.
    server_.error(404, [](Context&, const std::exception* e) -> Task<std::string> {
      co_return e ? "unexpected" : "no such page";
    });
    server_.error(500, [](Context&, const std::exception* e) -> Task<std::string> {
      co_return std::string{"failed: "} + (e ? e->what() : "?");
    });
    server_.get("/page", [](Context&) -> Task<std::string> { co_return "the page"; });
    // The co_return after the throw is what makes this lambda a coroutine; without it the
    // exception would leave at the call itself.
    server_.get("/throws", [](Context&) -> Task<std::string> {
      throw std::runtime_error("boom");
      co_return "";
    });
    // An action that chose 404 and returned a body keeps that body: the handler for 404 does not
    // replace it.
    server_.get("/own-404", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_status(404);
      co_return "my own missing page";
    });
    // The answer is complete before the failure, so the client gets 200 and "done", and only the
    // log tells of the exception.
    server_.get("/closed-then-throws", [](Context& ctx) -> Task<std::string> {
      ctx.response().write("done");
      co_await ctx.response().close();
      throw std::runtime_error("after close");
    });
    // The status set before the halt is kept, and the halt brings the body.
    server_.get("/halts", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_status(409);
      throw Pavona::Http::Halt{"halted"};
      co_return "";
    });
    server_.get("/step-passes", [](Context& ctx) { return halting_action(ctx, false); });
    server_.get("/step-fails", [](Context& ctx) { return halting_action(ctx, true); });
    // The same action under an excluded path: a halt is an answer and no failure, so the exclusion
    // does not change it.
    server_.get("/api/v1/step-fails", [](Context& ctx) { return halting_action(ctx, true); });
    server_.get("/api/v1/throws", [](Context&) -> Task<std::string> {
      throw std::runtime_error("api boom");
      co_return "";
    });
    // Sets a status and a type but writes no body. That still counts as untouched: an excluded
    // handler for 500 may replace it, as the table shows.
    server_.get("/api/v1/status-only", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_status(404);
      ctx.response().set_content_type("application/json");
      throw std::runtime_error("api status");
      co_return "";
    });
    // Has written part of a body before it fails, so its 403 and "{}" stand even when the excluded
    // paths have a handler for 500.
    server_.get("/api/v1/partial", [](Context& ctx) -> Task<std::string> {
      ctx.response().set_status(403);
      ctx.response().set_content_type("application/json");
      ctx.response().write("{}");
      throw std::runtime_error("api partial");
    });
    Pavona::Http::RouteList& exclude = server_.exception_exclude();
    const std::vector<std::string> api = {"/api/v1/*"};
    // The exclusion is kept per method, so a method left out of this list would not be excluded.
    for (const char* method : {"GET", "POST", "PUT", "HEAD", "DELETE", "PATCH", "OPTIONS"}) exclude.add(method, api);
  }
};

struct ExceptionCase {
  std::string target;
  int status;
  std::string body;
  // Compared with the whole log, so a second line would fail the test as well.
  std::string logged;              // "" when nothing is logged
  bool excluded_handlers = false;  // status handlers for the excluded paths are set
};

void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.target; }

// Joins the shared routes with a table row; ChainTest alone serves the tests that take no
// parameter.
class ExceptionPaths : public ChainTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ExceptionPaths, AnswerAndLog) {
  const ExceptionCase& c = GetParam();
  // Added per row, because the same excluded targets are also tried without handlers of their own.
  if (c.excluded_handlers) {
    server_.excluded_error(404, [](Context&, const std::exception* e) -> Task<std::string> {
      co_return e ? "unexpected" : "api missing";
    });
    server_.excluded_error(500, [](Context& ctx, const std::exception* e) -> Task<std::string> {
      ctx.response().set_content_type("application/json");
      co_return std::string{"api failed: "} + (e ? e->what() : "?");
    });
  }
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, "GET", c.target); });
  EXPECT_EQ(reply.status, c.status);
  EXPECT_EQ(reply.body, c.body);
  EXPECT_EQ(log_.plain(), c.logged);
}

// Without their own handlers, excluded paths never reach the general ones: /api/v1/missing gives
// 200 with an empty body, and /api/v1/throws does the same but is logged. With them, the two rows
// give 404 and 500. The last two rows show that paths outside the exclusion keep the general
// answers. A halt is not logged in any row.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionPaths,
    ::testing::Values(ExceptionCase{"/missing", 404, "no such page", ""},
                      ExceptionCase{"/page?x=1", 200, "the page", ""},
                      ExceptionCase{"/throws", 500, "failed: boom", "Exception: boom\n"},
                      ExceptionCase{"/own-404", 404, "my own missing page", ""},
                      ExceptionCase{"/closed-then-throws", 200, "done", "Exception: after close\n"},
                      // A halted action is answered as it says, as if it had returned.
                      ExceptionCase{"/halts", 409, "halted", ""}, ExceptionCase{"/step-passes", 200, "value", ""},
                      ExceptionCase{"/step-fails", 503, "answered: step failed", ""},
                      ExceptionCase{"/api/v1/step-fails", 503, "answered: step failed", "", true},
                      ExceptionCase{"/api/v1/missing", 200, "", ""},
                      ExceptionCase{"/api/v1/throws", 200, "", "Exception: api boom\n"},
                      ExceptionCase{"/api/v1/partial", 403, "{}", "Exception: api partial\n"},
                      ExceptionCase{"/api/v1/status-only", 404, "", "Exception: api status\n"},
                      // With answers of their own, the excluded paths answer a missing route
                      // and an untouched failed answer, but never one the handler wrote.
                      ExceptionCase{"/api/v1/missing", 404, "api missing", "", true},
                      ExceptionCase{"/api/v1/throws", 500, "api failed: api boom", "Exception: api boom\n", true},
                      ExceptionCase{"/api/v1/status-only", 500, "api failed: api status", "Exception: api status\n",
                                    true},
                      ExceptionCase{"/api/v1/partial", 403, "{}", "Exception: api partial\n", true},
                      ExceptionCase{"/missing", 404, "no such page", "", true},
                      ExceptionCase{"/throws", 500, "failed: boom", "Exception: boom\n", true}));

TEST_F(ChainTest, AFailureAfterTheHeadersWentOutEndsTheConnection) {
  server_.get("/streams-then-throws", [](Context& ctx) -> Task<std::string> {
    ctx.response().write("first part");
    // Sends the status and headers, after which the failure can no longer be turned into a 500.
    co_await ctx.response().flush();
    throw std::runtime_error("mid-stream");
  });
  std::string raw;
  // Starts as true, so only an exception from read_reply can make the test pass.
  bool whole_reply = true;
  serve([&](int port) -> Task<void> {
    auto client = co_await HttpTest::Client::tcp(port);
    co_await client->send(HttpTest::request("GET", "/streams-then-throws"));
    // Returns when the server closes the connection, so a connection left open would keep the test
    // waiting here.
    raw = co_await client->read_to_end();
    // Asks again with a client that parses the reply, to show that the cut body is noticed and not
    // taken for a short one.
    auto again = co_await HttpTest::Client::tcp(port);
    co_await again->send(HttpTest::request("GET", "/streams-then-throws"));
    try {
      co_await again->read_reply();
    } catch (const std::exception&) {
      whole_reply = false;
    }
  });
  EXPECT_NE(raw.find("first part"), std::string::npos) << raw;
  // The chunked body never gets its last chunk: the client sees a broken answer.
  EXPECT_FALSE(raw.ends_with("0\r\n\r\n")) << raw;
  EXPECT_FALSE(whole_reply);
  // One line for each of the two requests.
  EXPECT_EQ(log_.plain(), "Exception: mid-stream\nException: mid-stream\n");
}

TEST_F(ChainTest, InitialHandlerSetsDateAndDefaultType) {
  server_.get("/json", [](Context& ctx) -> Task<std::string> {
    ctx.response().set_content_type("application/json");
    co_return "{}";
  });
  server_.settings().powered_by_header = false;
  Reply page, json;
  serve([&](int port) -> Task<void> {
    page = co_await fetch(port, "GET", "/page");
    json = co_await fetch(port, "GET", "/json");
  });
  // The action sets no type, so this is the default, while /json shows that an action's own type
  // wins.
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_EQ(json.header("Content-Type"), "application/json");
  ASSERT_TRUE(page.header("Date"));
  EXPECT_TRUE(page.header("Date")->ends_with(" GMT"));
  EXPECT_FALSE(page.header("X-Powered-By"));
}

TEST_F(ChainTest, BeforeFiltersRunOnlyForMatchedRoutes) {
  std::vector<std::string> ran;
  server_.before_all("/*", [&](Context& ctx) -> Task<void> {
    ran.push_back("all " + std::string{ctx.request().method()} + " " + std::string{ctx.request().path()});
    ctx.response().set_header("X-Filtered", "yes");
    co_return;
  });
  server_.before("POST", "/page", [&](Context&) -> Task<void> {
    ran.push_back("post only");
    co_return;
  });
  server_.before("GET", "/page", [&](Context&) -> Task<void> {
    ran.push_back("get page");
    co_return;
  });
  Reply matched, missing, head;
  serve([&](int port) -> Task<void> {
    matched = co_await fetch(port, "GET", "/page");
    missing = co_await fetch(port, "GET", "/missing");
    head = co_await fetch(port, "HEAD", "/page");
  });
  EXPECT_EQ(matched.header("X-Filtered"), "yes");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.header("X-Filtered"));
  EXPECT_EQ(head.header("X-Filtered"), "yes");
  EXPECT_EQ(ran, (std::vector<std::string>{"all GET /page", "get page", "all HEAD /page"}));
}

// The request state the taggers share.
struct TaggedNames {
  std::vector<std::string> names;
};

// Appends its name on the way in and passes a typed value down the chain.
class Tagger : public Pavona::Http::Handler {
 public:
  // Keeps a reference to the caller's vector, which must therefore live as long as requests are
  // served.
  Tagger(std::string name, std::vector<std::string>& order) : name_(std::move(name)), order_(order) {}
  Task<void> call(Context& ctx) override {
    order_.push_back(name_);
    // The first Tagger finds no state yet, so this call has to create it; the second gets the same
    // object and appends.
    ctx.state<TaggedNames>().names.push_back(name_);
    // Hands back the next handler's task without awaiting it, so nothing here runs after the rest
    // of the chain. Without this call the request would stop here.
    return call_next(ctx);
  }

 private:
  std::string name_;
  std::vector<std::string>& order_;
};

TEST_F(ChainTest, CustomHandlersRunInAppendOrderAndShareTypedValues) {
  std::vector<std::string> order;
  server_.add_handler(std::make_shared<Tagger>("first", order));
  server_.add_handler(std::make_shared<Tagger>("second", order));
  server_.get("/names", [](Context& ctx) -> Task<std::string> {
    std::string out;
    for (const std::string& n : ctx.state<TaggedNames>().names) out += n + ";";
    // The context already holds a TaggedNames, and asking for another type is an error, not a
    // second value.
    EXPECT_THROW(ctx.state<int>(), std::logic_error);
    co_return out;
  });
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, "GET", "/names"); });
  EXPECT_EQ(reply.body, "first;second;");
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

// A route's answer to its action's failures: what it answers is the answer, what it leaves
// passes on to the exception handler, and a Halt never reaches it.
std::optional<std::string> answer_domain_errors(Context& ctx, const std::exception& error) {
  // The cast looks at the actual type. std::logic_error is the base of std::domain_error, so a
  // plain logic_error gives null here and is passed on.
  if (!dynamic_cast<const std::domain_error*>(&error)) return std::nullopt;
  ctx.response().set_status(409);
  return std::string("answered: ") + error.what();
}

TEST_F(ChainTest, ARoutesFailureAnswerAnswersWhatItTakesOn) {
  server_.route(
      "GET", "/domain",
      [](Context&) -> Task<std::string> {
        throw std::domain_error("taken");
        co_return std::string();
      },
      {}, answer_domain_errors);
  server_.route(
      "GET", "/logic",
      [](Context&) -> Task<std::string> {
        throw std::logic_error("bug");
        co_return std::string();
      },
      {}, answer_domain_errors);
  server_.route(
      "GET", "/halt",
      [](Context&) -> Task<std::string> {
        throw Pavona::Http::Halt{"halted"};
        co_return std::string();
      },
      {}, answer_domain_errors);
  Reply domain, logic, halt;
  serve([&](int port) -> Task<void> {
    domain = co_await fetch(port, "GET", "/domain");
    logic = co_await fetch(port, "GET", "/logic");
    halt = co_await fetch(port, "GET", "/halt");
  });
  EXPECT_EQ(domain.status, 409);
  EXPECT_EQ(domain.body, "answered: taken");
  // Nothing was answered for the plain logic_error, so it went on as an ordinary failure.
  EXPECT_EQ(logic.status, 500);
  // The action set no status, so the halt keeps 200; had it gone through answer_domain_errors as a
  // domain error, it would be 409.
  EXPECT_EQ(halt.status, 200);
  EXPECT_EQ(halt.body, "halted");
}

TEST_F(ChainTest, StatusAndHeadersCannotChangeOnceSent) {
  std::string status_error, header_error;
  server_.get("/sent", [&](Context& ctx) -> Task<std::string> {
    ctx.response().write("early");
    // Puts the headers on the wire; the two changes tried below must each throw and leave the
    // answer as it is.
    co_await ctx.response().flush();
    try {
      ctx.response().set_status(500);
    } catch (const Pavona::Http::HeadersSentError& e) {
      status_error = e.what();
    }
    try {
      ctx.response().set_header("X-Late", "1");
    } catch (const Pavona::Http::HeadersSentError& e) {
      header_error = e.what();
    }
    // The refusals were caught, so the action goes on, and what it returns is added after the part
    // already sent.
    co_return " and late";
  });
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, "GET", "/sent"); });
  EXPECT_EQ(status_error, "Headers already sent");
  EXPECT_EQ(header_error, "Headers already sent");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "early and late");
  EXPECT_FALSE(reply.header("X-Late"));
}

TEST_F(ChainTest, HeaderValuesWithLineBreaksAreRefused) {
  server_.get("/split", [](Context& ctx) -> Task<std::string> {
    // Written out as it stands, the value would end the Location line and start a second header.
    // set_header throws instead, so the action fails and the reply is a 500 without the cookie.
    ctx.response().set_header("Location", "/x\r\nSet-Cookie: evil=1");
    co_return "unreachable";
  });
  Reply reply;
  serve([&](int port) -> Task<void> { reply = co_await fetch(port, "GET", "/split"); });
  EXPECT_EQ(reply.status, 500);
  EXPECT_FALSE(reply.header("Set-Cookie"));
}

}  // namespace
