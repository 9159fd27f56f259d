// Input the pages never send, asked of the server program with its PostgreSQL database and no
// companion: a download option that is no option the watch page writes, a feed token that is no
// text, and a body past its route's limit under /api/v1. Each is the client's mistake, answered
// in its route's form with the route's message, never the crash page.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <ostream>
#include <string>

#include "lib/percent/percent.hpp"
#include "tests/server/pages/account/account_site.hpp"

namespace {

using AccountTest::sid_cookie;
using HttpTest::Reply;

class BadForms : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No companion: the server answers downloads itself.
    site = new AccountTest::Site("captcha_enabled: false\n", {}, false, "");
    sid = new std::string(site->sign_in("forms@example.com", "pw"));
  }
  static void TearDownTestSuite() {
    delete site;
    delete sid;
  }

  static AccountTest::Site* site;
  static std::string* sid;
};

AccountTest::Site* BadForms::site = nullptr;
std::string* BadForms::sid = nullptr;

struct OptionCase {
  std::string name;
  std::string option;  // the download_widget field
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class DownloadOptions : public BadForms, public testing::WithParamInterface<OptionCase> {};

TEST_P(DownloadOptions, ThatThePageNeverWritesAreRefusedWithItsMessage) {
  const std::string body = "id=abcdefghijk&title=Title&download_widget=" + Percent::form_encode(GetParam().option);
  const Reply reply = site->post("/download", body, "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 2000);
  EXPECT_TRUE(reply.header("Content-Type").value_or("").starts_with("text/html"));
  EXPECT_NE(reply.body.find("Invalid label or itag"), std::string::npos) << reply.body.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadOptions,
                         testing::Values(OptionCase{"NoJson", "{itag:22"},
                                         OptionCase{"NotAnObject", R"([{"ext":"mp4","itag":22}])"},
                                         OptionCase{"WithoutExt", R"({"itag":22})"},
                                         OptionCase{"ExtNoText", R"({"ext":4,"itag":22})"},
                                         OptionCase{"LabelNoText", R"({"ext":"vtt","label":["en"]})"},
                                         OptionCase{"ItagNoInteger", R"({"ext":"mp4","itag":"22"})"}),
                         [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// A feed token that is no UTF-8 is no token of any account: refused in the feed's own form.
TEST_F(BadForms, AFeedTokenThatIsNoTextIsRefusedInTheFeedsForm) {
  const Reply reply = site->get("/feed/private?token=%FF%FE");
  EXPECT_EQ(reply.status, 400) << reply.body.substr(0, 2000);
  EXPECT_EQ(reply.header("Content-Type"), "application/atom+xml");
  EXPECT_EQ(reply.body, "<error>Invalid token provided.</error>");
}

// A body past its route's limit under /api/v1 is told in JSON, as every answer there is.
TEST_F(BadForms, ABodyPastTheLimitOfAnApiRouteIsToldInJson) {
  const std::string body(std::size_t{200} * 1024, 'x');
  const Reply reply = site->post_as("/api/v1/auth/preferences", "application/json", body, sid_cookie(*sid));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(boost::json::parse(reply.body).as_object().at("error").as_string(), "Payload Too Large") << reply.body;
}

}  // namespace
