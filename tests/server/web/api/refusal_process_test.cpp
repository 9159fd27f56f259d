// A video the platform refuses with a reason holding "&", "<", ">" and '"' (the hand-made
// companion answer for refusedVid1 in tests/fixtures/platform-handmade), asked of the server
// program: the JSON error carries the reason as the platform wrote it, inside the sentence
// that says what it is. (No page route shows a
// refusal while a companion is configured: the error page's side is in error_pages_test.)
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "lib/json/lookup.hpp"
#include "tests/server/web/api/handmade_server.hpp"

namespace {

constexpr const char* kReason = R"(Blocked in <b>your</b> country & "elsewhere")";

class RefusalReason : public ApiTest::HandmadeServer {};

TEST_F(RefusalReason, JsonErrorsCarryThePlatformsText) {
  const HttpTest::Reply reply = server->ask("GET", "/api/v1/videos/refusedVid1");
  EXPECT_EQ(reply.status, 500);
  const boost::json::value error = boost::json::parse(reply.body);
  EXPECT_EQ(Json::as_string(error, "error"), std::string(kReason)) << reply.body;
}

}  // namespace
