/*
 * Checks that a request splits its target into path and query, encodes changed parameters again,
 * and after a reset takes an empty target as "/".
 */
#include "server/web/http/request.hpp"

#include <gtest/gtest.h>

TEST(Request, SplitsTheTargetAndParsesTheQueryOnDemand) {
  Pavona::Http::Request request;
  request.set_target("/watch?v=a%26b&t=1");
  EXPECT_EQ(request.path(), "/watch");
  EXPECT_EQ(request.query_string(), "v=a%26b&t=1");
  EXPECT_EQ(request.query().get("v"), "a&b");
  request.query().set("t", "2");
  EXPECT_EQ(request.query().to_string(), "v=a%26b&t=2");
  request.set_target("?x=1");
  request.reset();
  request.set_target("");
  EXPECT_EQ(request.path(), "/");
}
