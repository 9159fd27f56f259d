// The server program on a database of its own, asked by a signed-out browser sent from one page
// of the route table to another: whichever page sends the visitor to its back target, and
// whichever page that target is, the redirects end; none comes back to an address it left.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server/routing/route_table.hpp"
#include "tests/server/pages/account/account_site.hpp"

namespace {

using HttpTest::Reply;

// "Referer: <a browser's address of `path`>".
std::string referer(const std::string& path) { return "Referer: http://127.0.0.1" + path + "\r\n"; }

class SignedOutRedirects : public testing::Test {
 protected:
  static void SetUpTestSuite() { site = new AccountTest::Site("captcha_enabled: false\n"); }
  static void TearDownTestSuite() { delete site; }
  static inline AccountTest::Site* site = nullptr;
};

TEST_F(SignedOutRedirects, NeverComeBackAround) {
  // The pages without parameters that send a signed-out visitor elsewhere.
  std::set<std::string> sending;
  for (const Pavona::Routing::RouteRow& row : Pavona::Routing::route_rows()) {
    if (row.method != "GET" || !row.handler || row.family != Pavona::Routing::RouteFamily::Page) continue;
    if (row.path.find(':') != std::string_view::npos || row.path.find('*') != std::string_view::npos) continue;
    if (site->get(std::string(row.path), referer("/privacy")).status == 302) sending.emplace(row.path);
  }
  ASSERT_TRUE(sending.contains("/token_manager"));
  ASSERT_TRUE(sending.contains("/subscription_manager"));

  for (const std::string& from : sending) {
    for (const std::string& to : sending) {
      // A browser keeps the Referer of the page it left through every redirect of the chain.
      std::vector<std::string> asked;
      Reply reply = site->get(to, referer(from));
      while (reply.status == 302 && asked.size() < 20) {
        const std::string location = reply.header("Location").value_or("");
        const bool again = std::find(asked.begin(), asked.end(), location) != asked.end();
        asked.push_back(location);
        // Pages that send no one on are not asked: the chain has ended there.
        if (again || !sending.contains(location.substr(0, location.find('?')))) break;
        reply = site->get(location, referer(from));
      }
      const std::set<std::string> distinct(asked.begin(), asked.end());
      EXPECT_EQ(distinct.size(), asked.size()) << to << " from " << from << ": " << testing::PrintToString(asked);
    }
  }
}

}  // namespace
