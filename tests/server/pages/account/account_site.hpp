#pragma once
// The server program on a database of its own with the server's tables, for the account page
// suites: requests as a browser sends them (cookies, form bodies), the cookies it sets, the
// fields of the pages it answers, and statements on its database.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/xml/document.hpp"
#include "server/base/pg/pool.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/http_test_client.hpp"

namespace AccountTest {

// The signing key of StartupTest::config_text.
inline constexpr std::string_view kKey = "e2e-signing-key";

// One Set-Cookie header: its name and value, and its attributes by lower-case name ("" for
// one without a value, such as HttpOnly).
struct SetCookie {
  std::string name;
  std::string value;
  std::map<std::string, std::string> attributes;

  // The attribute's value, or "(none)" when the cookie has no such attribute.
  std::string attribute(const std::string& name) const {
    const auto found = attributes.find(name);
    return found == attributes.end() ? "(none)" : found->second;
  }
};
std::vector<SetCookie> set_cookies(const HttpTest::Reply& reply);
std::optional<SetCookie> set_cookie(const HttpTest::Reply& reply, std::string_view name);

// "Cookie: SID=<sid>\r\n".
std::string sid_cookie(std::string_view sid);

// The page parsed as a browser parses it.
Xml::Document page(const HttpTest::Reply& reply);
// The value of the hidden field `name` of the first form whose action begins with `action`.
std::string form_field(const HttpTest::Reply& reply, std::string_view action, std::string_view name);

class Site {
 public:
  // `config_extra` is added to the server's configuration.
  // `environment` is added to the server's; `config_in_file` and `companion` as ReadyServer
  // takes them.
  explicit Site(const std::string& config_extra = {}, StartupTest::EnvironmentOverrides environment = {},
                bool config_in_file = false, const std::string& companion = StartupTest::kCompanionText);

  HttpTest::Reply get(const std::string& target, const std::string& headers = {}) const;
  // A POST of a form-encoded body.
  HttpTest::Reply post(const std::string& target, const std::string& body, const std::string& headers = {}) const;
  // A POST of `body` with the Content-Type `content_type`, from the loopback address `source`.
  HttpTest::Reply post_as(const std::string& target, const std::string& content_type, const std::string& body,
                          const std::string& headers = {}, const std::string& source = "127.0.0.1") const;

  // Registers (or signs in) `email` with `password` on a server without the captcha; the
  // session id of the SID cookie. Each from a loopback address of its own, as users sign up
  // from computers of their own: one address registers a bounded number of accounts.
  std::string sign_in(const std::string& email, const std::string& password, const std::string& headers = {}) const;
  // The form token of the page `target` for the form posting to `action`, for session `sid`.
  std::string form_token(const std::string& target, const std::string& action, const std::string& sid) const;

  // A pool on the server's database, for a statement of the test.
  template <class F>
  void with_database(F body) const;
  // The first column of the first row of `sql` with `value` as $1, or nothing without a row.
  std::optional<std::string> text(const std::string& sql, const std::string& value) const;
  std::int64_t count(const std::string& sql, const std::string& value) const;

  StartupTest::ReadyServer& server() const { return *server_; }

 private:
  std::unique_ptr<StartupTest::ReadyServer> server_;
};

}  // namespace AccountTest

#include "tests/support/run.hpp"

template <class F>
void AccountTest::Site::with_database(F body) const {
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server_->database().url());
    co_await body(pool);
  });
}
