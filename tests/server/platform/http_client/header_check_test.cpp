/*
 * Checks that request headers refuse names and values with characters that could break the
 * message's framing, while ordinary fields pass.
 */
#include "server/platform/http_client/header_check.hpp"

#include "server/platform/http_client/errors.hpp"
#include "server/platform/http_client/request.hpp"

#include <gtest/gtest.h>

using namespace Pavona::HttpClient;

TEST(HeaderCheck, RequestHeadersRefuseFieldsThatCouldSplitTheMessage) {
  Request request;
  try {
    request.headers.add("X-Test", "a\nb");
    ADD_FAILURE() << "accepted";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), "Header content contains invalid character '\\n'");
  }
  EXPECT_THROW(request.headers.set("Bad Name", "x"), RequestError);
  EXPECT_THROW(request.headers.set_default("X-A\r\nX-B", "x"), RequestError);
  // A refused add, set or set_default must leave nothing behind. The tab below shows that not
  // every control character is refused.
  EXPECT_TRUE(request.headers.empty());

  request.headers.set("X-Test", "tab\tinside");
  EXPECT_EQ(request.headers.get("x-test"), "tab\tinside");
  EXPECT_NO_THROW(check_header_field("Accept", "*/*"));
}
