#pragma once
// The server program on its database in front of the fake platform (the recordings, and the
// copies the suite writes of them), for the feed suites: requests as a signed-in browser sends
// them, statements on the server's database, and the recorded channel feed the suites follow.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/xml/document.hpp"
#include "server/base/pg/pool.hpp"
#include "tests/server/startup/server_process.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/run.hpp"

namespace FeedsTest {

// A channel whose feed the platform recorded: its id and name, and its entries' video ids,
// newest first, as the recorded feed gives them.
struct RecordedChannel {
  std::string ucid;
  std::string name;
  std::vector<std::string> video_ids;
  std::string feed;  // the recorded document
  // Whether the recordings hold the channel's videos page, which subscribing to it reads.
  bool page_recorded = false;
};

// The first recorded channel feed with entries whose channel's videos page is recorded too, or
// else the first with entries (nothing when the recordings hold none).
std::optional<RecordedChannel> recorded_channel();

// The playlist under whose feed address a Site's platform serves the `n`th recorded channel
// feed as well (recorded_channel()'s is the 0th).
inline std::string feed_copy_playlist(int n) { return "PLfeedcopy" + std::to_string(n); }

// How often the server of a Site flushes its notices and recomputes the popular feed: a minute
// outside tests.
inline constexpr std::chrono::seconds kJobInterval{2};

class Site {
 public:
  // `config_extra` is added to the server's configuration.
  explicit Site(const std::string& config_extra = {});
  ~Site();

  HttpTest::Reply get(const std::string& target, const std::string& sid = {}, const std::string& headers = {}) const;
  HttpTest::Reply post(const std::string& target, const std::string& body, const std::string& sid = {},
                       const std::string& headers = {}) const;

  // A new account `email` with the session "session-<email>" and the feed token
  // "token-<email>"; `sql`, when given, runs after it with the e-mail as $1.
  void add_user(const std::string& email, const std::string& sql = {}) const;
  // The sign-out form's token of a page of the session: it covers every form of the account.
  std::string form_token(const std::string& sid) const;

  template <class F>
  void with_database(F body) const {
    TestSupport::run([&]() -> Pavona::Core::Task<void> {
      Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(server_->database().url());
      co_await body(pool);
    });
  }
  void exec(const std::string& sql, const std::vector<std::string>& values = {}) const;
  // The first column of every row of `sql` with `value` as $1, as text.
  std::vector<std::string> texts(const std::string& sql, const std::string& value) const;

  StartupTest::ReadyServer& server() const { return *server_; }
  TestSupport::FakePlatform& platform() const { return *platform_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<TestSupport::FakePlatform> platform_;
  std::unique_ptr<StartupTest::ReadyServer> server_;
};

inline std::string session_of(const std::string& email) { return "session-" + email; }

// The page parsed as a browser parses it.
Xml::Document page(const HttpTest::Reply& reply);

}  // namespace FeedsTest
