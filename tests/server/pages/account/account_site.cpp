/*
 * Starts a server process, sends it requests as a browser would and picks its replies apart. A
 * Site creates the tables as soon as the server is up, so requests and statements can rely on
 * them. sign_in yields the SID value, sid_cookie turns it into a header for later requests, and
 * form_token loads a page with it to read the token for a form's POST. post and sign_in both end
 * in post_as, while text and count bypass HTTP and ask the database directly.
 */
#include "tests/server/pages/account/account_site.hpp"

#include "lib/percent/percent.hpp"
#include "tests/server/web/api/server_tables.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace AccountTest {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::vector<SetCookie> set_cookies(const HttpTest::Reply& reply) {
  std::vector<SetCookie> cookies;
  for (const auto& [name, value] : reply.headers) {
    // HTTP header names ignore case, and a reply may carry several Set-Cookie headers, each giving
    // one entry.
    if (lower(name) != "set-cookie") continue;
    SetCookie cookie;
    std::string_view rest = value;
    bool first = true;
    while (!rest.empty()) {
      const std::size_t semicolon = rest.find(';');
      // Without a semicolon the position is npos, and substr then takes all that is left.
      // "SID=ab==; Path=/; HttpOnly" gives the name SID, the value "ab==" (only the first '='
      // splits), path "/" and an empty httponly.
      const std::string_view part = rest.substr(0, semicolon);
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      const std::size_t equals = part.find('=');
      const std::string key = trimmed(part.substr(0, equals));
      const std::string text = equals == std::string_view::npos ? std::string() : trimmed(part.substr(equals + 1));
      if (first) {
        cookie.name = key;
        cookie.value = text;
        first = false;
      } else {
        cookie.attributes[lower(key)] = text;
      }
    }
    cookies.push_back(std::move(cookie));
  }
  return cookies;
}

std::optional<SetCookie> set_cookie(const HttpTest::Reply& reply, std::string_view name) {
  // With several cookies of one name the first wins.
  for (SetCookie& cookie : set_cookies(reply))
    if (cookie.name == name) return std::move(cookie);
  return std::nullopt;
}

std::string sid_cookie(std::string_view sid) { return "Cookie: SID=" + std::string(sid) + "\r\n"; }

Xml::Document page(const HttpTest::Reply& reply) { return Xml::Document::parse_html(reply.body); }

std::string form_field(const HttpTest::Reply& reply, std::string_view action, std::string_view name) {
  // Both arguments go into the XPath unescaped, so neither may hold a single quote. The prefix
  // match lets "/edit_playlist" find a form whose action goes on with "?list=...".
  return page(reply).xpath_string("//form[starts-with(@action, '" + std::string(action) + "')]//input[@name='" +
                                  std::string(name) + "']/@value");
}

Site::Site(const std::string& config_extra, StartupTest::EnvironmentOverrides environment, bool config_in_file,
           const std::string& companion)
    : server_(std::make_unique<StartupTest::ReadyServer>(std::move(environment), std::filesystem::path{}, config_extra,
                                                         companion, config_in_file)) {
  // Throwing here keeps a test from running against a server that never came up.
  if (server_->port() == 0) throw std::runtime_error("no server: " + server_->process().out());
  ApiTest::make_tables(*server_);
}

HttpTest::Reply Site::get(const std::string& target, const std::string& headers) const {
  return server_->ask("GET", target, headers);
}

HttpTest::Reply Site::post(const std::string& target, const std::string& body, const std::string& headers) const {
  return post_as(target, "application/x-www-form-urlencoded", body, headers);
}

HttpTest::Reply Site::post_as(const std::string& target, const std::string& content_type, const std::string& body,
                              const std::string& headers, const std::string& source) const {
  HttpTest::Reply reply;
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    auto client = co_await HttpTest::Client::tcp(server_->port(), source);
    // `headers` must be empty or whole lines that each end in \r\n, since Content-Type follows
    // directly.
    co_await client->send("POST " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
                          "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
    reply = co_await client->read_reply();
  });
  return reply;
}

std::string Site::sign_in(const std::string& email, const std::string& password, const std::string& headers) const {
  // 127.1.0.1, 127.1.0.2, ...: never the address the other requests come from.
  static std::atomic<unsigned> signed_up{0};
  const unsigned n = signed_up++;
  const std::string source = "127." + std::to_string(1 + n / 62500 % 250) + "." + std::to_string(n / 250 % 250) + "." +
                             std::to_string(1 + n % 250);
  const HttpTest::Reply reply =
      post_as("/login?referer=%2F&type=pavona", "application/x-www-form-urlencoded",
              "email=" + Percent::form_encode(email) + "&password=" + Percent::form_encode(password), headers, source);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; callers
  // check for an empty session id.
  EXPECT_EQ(reply.status, 302) << reply.body;
  const std::optional<SetCookie> cookie = set_cookie(reply, "SID");
  EXPECT_TRUE(cookie) << email;
  return cookie ? cookie->value : std::string();
}

std::string Site::form_token(const std::string& target, const std::string& action, const std::string& sid) const {
  const HttpTest::Reply reply = get(target, sid_cookie(sid));
  EXPECT_EQ(reply.status, 200) << target;
  return form_field(reply, action, "csrf_token");
}

std::optional<std::string> Site::text(const std::string& sql, const std::string& value) const {
  std::optional<std::string> out;
  with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    const Pavona::Pg::Result result = co_await pool.query(sql, value);
    // A NULL in the first column also comes back as nothing, just like no row.
    if (!result.empty()) out = result.row(0).get<std::optional<std::string>>(0);
  });
  return out;
}

std::int64_t Site::count(const std::string& sql, const std::string& value) const {
  std::int64_t out = 0;
  with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    const Pavona::Pg::Result result = co_await pool.query(sql, value);
    // Unlike text(), this does not check for an empty result first, so it suits statements that
    // always give a row, such as SELECT count(*).
    out = result.one().get<std::int64_t>(0);
  });
  return out;
}

}  // namespace AccountTest
