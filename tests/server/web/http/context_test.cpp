/*
 * Checks what a Context keeps for one request and what it keeps across requests, without a server
 * or a connection. State made by state<T>() is dropped by reset(), while the services pointer
 * stays.
 */
#include "server/web/http/context.hpp"

#include "server/base/process/services.hpp"
#include "server/web/http/router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Pavona::Http::Context;

// ctx comes last because members are built in declaration order and its initializer uses the three
// before it.
struct Exchange {
  Pavona::Http::Request request;
  Pavona::Http::Response response;
  Pavona::Http::Router router;
  Context ctx{request, response, router};
};

struct Seen {
  std::string page;
  int visits = 0;
};

TEST(ContextState, IsMadeOnceARequestAndDroppedBetweenRequests) {
  Exchange exchange;
  exchange.ctx.state<Seen>().page = "/watch";
  // Asks for the state again instead of keeping a reference, so a fresh object per call would lose
  // the page set above.
  ++exchange.ctx.state<Seen>().visits;
  EXPECT_EQ(exchange.ctx.state<Seen>().page, "/watch");
  EXPECT_EQ(exchange.ctx.state<Seen>().visits, 1);
  // A connection's next request starts empty.
  exchange.ctx.reset();
  EXPECT_EQ(exchange.ctx.state<Seen>().page, "");
  EXPECT_EQ(exchange.ctx.state<Seen>().visits, 0);
  // One type of state a request: another one is a fault of the program.
  EXPECT_THROW(exchange.ctx.state<std::string>(), std::logic_error);
  // The reset also forgets the type, so the request after it may choose another one.
  exchange.ctx.reset();
  EXPECT_NO_THROW(exchange.ctx.state<std::string>());
}

TEST(ContextServices, AreTheRecordItWasGivenAndAFaultWithoutOne) {
  Exchange exchange;
  EXPECT_THROW(exchange.ctx.services(), std::logic_error);
  Pavona::Process::Services services;
  exchange.ctx.set_services(&services);
  // Comparing addresses shows that the context hands back the caller's own object, not a copy.
  EXPECT_EQ(&exchange.ctx.services(), &services);
  // The record outlives requests.
  exchange.ctx.reset();
  EXPECT_EQ(&exchange.ctx.services(), &services);
  EXPECT_THROW(services.database_pool(), std::logic_error);
}

}  // namespace
