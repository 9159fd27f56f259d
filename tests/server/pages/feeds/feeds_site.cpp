/*
 * Runs the real server program against a fake platform for the feed suites. Recorded channel feeds
 * are first rewritten on disk under the addresses the server asks for, then the fake platform is
 * started over the recordings and those copies, and last the server, whose environment and
 * companion settings come from that platform. Requests go to the server's port, while accounts and
 * statements go straight to its database through a pool opened for each call. The channel to
 * follow is picked from the same recordings with the same filter on method, path and status as the
 * copies.
 */
#include "tests/server/pages/feeds/feeds_site.hpp"

#include "server/content/users/accounts.hpp"
#include "server/content/users/user.hpp"
#include "server/content/users/users.hpp"
#include "tests/server/web/api/server_tables.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/request_meaning.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

namespace FeedsTest {

namespace {

// XPath 1.0 has no default namespace, so even Atom's unprefixed elements match only through a
// prefix bound here.
const Xml::Namespaces kFeed = {{"a", "http://www.w3.org/2005/Atom"}, {"yt", "http://www.youtube.com/xml/schemas/2015"}};

// Copies of the recorded channel feeds under the address this server asks for them,
// "?channel_id=" and the id the feed's entries name.
void write_feed_copies(const std::filesystem::path& folder) {
  const TestSupport::PlatformFixtures fixtures;
  int n = 0;
  // Taken by value because the request's address is rewritten below before the exchange is written
  // out.
  for (TestSupport::PlatformExchange exchange : fixtures.all_exchanges()) {
    if (exchange.request.method != "GET" || exchange.request.path() != "/feeds/videos.xml") continue;
    if (exchange.response.status != 200) continue;
    // A body that does not parse and a feed whose first entry names no channel both become nullopt
    // here, so such a recording is skipped rather than failing the whole set-up.
    const std::optional<RecordedChannel> channel = [&]() -> std::optional<RecordedChannel> {
      try {
        const Xml::Document feed = Xml::Document::parse_xml(exchange.response.body);
        const std::string ucid = feed.xpath_string("string(//a:entry[1]/yt:channelId)", kFeed);
        if (ucid.empty()) return std::nullopt;
        return RecordedChannel{ucid, {}, {}, {}};
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }();
    if (!channel) continue;
    const std::filesystem::path case_folder = folder / ("feed-copy-" + std::to_string(n));
    std::filesystem::create_directories(case_folder);
    // For the first copy of a channel UCx, feed-copy-0/01.json answers "?channel_id=UCx" and
    // 02.json answers "?playlist_id=PLfeedcopy0", both with the same body.
    exchange.request.url = "https://www.youtube.com/feeds/videos.xml?channel_id=" + channel->ucid;
    TestSupport::PlatformFixtures::write_exchange(case_folder / "01.json", exchange);
    // The same document as a playlist's feed: both have the same form.
    exchange.request.url = "https://www.youtube.com/feeds/videos.xml?playlist_id=" + feed_copy_playlist(n);
    TestSupport::PlatformFixtures::write_exchange(case_folder / "02.json", exchange);
    // Counted only after both files are written, so skipped recordings leave no gap in the numbers
    // that feed_copy_playlist() relies on.
    ++n;
  }
}

// Whether `exchanges` answer the first page of `ucid`'s videos tab, however it was asked for.
bool videos_page_recorded(const std::vector<TestSupport::PlatformExchange>& exchanges, const std::string& ucid) {
  // The comparison is on what a request means, not on its address or body text. A request with no
  // recognised meaning does not count, and a non-empty page marks a continuation, which is not the
  // first page.
  return std::any_of(exchanges.begin(), exchanges.end(), [&](const TestSupport::PlatformExchange& exchange) {
    if (exchange.response.status != 200) return false;
    const std::optional<TestSupport::RequestMeaning> meaning =
        TestSupport::request_meaning(exchange.request.method, exchange.request.url, exchange.request.body);
    return meaning && meaning->endpoint == "/youtubei/v1/browse" && meaning->subject == ucid &&
           meaning->tab == "videos" && meaning->page.empty();
  });
}

}  // namespace

// Goes through the recordings in order, returning at once on a channel whose videos page is
// recorded too and keeping the first other usable one as a fallback.
std::optional<RecordedChannel> recorded_channel() {
  const TestSupport::PlatformFixtures fixtures;
  const std::vector<TestSupport::PlatformExchange> exchanges = fixtures.all_exchanges();
  std::optional<RecordedChannel> first;
  for (const TestSupport::PlatformExchange& exchange : exchanges) {
    if (exchange.request.method != "GET" || exchange.request.path() != "/feeds/videos.xml") continue;
    if (exchange.response.status != 200) continue;
    try {
      const Xml::Document feed = Xml::Document::parse_xml(exchange.response.body);
      RecordedChannel channel;
      channel.ucid = feed.xpath_string("string(//a:entry[1]/yt:channelId)", kFeed);
      channel.name = feed.xpath_string("string(/a:feed/a:title)", kFeed);
      // Pairs of published time and video id, collected in document order; entries with equal
      // times keep that order through the stable sort.
      std::vector<std::pair<std::string, std::string>> dated;
      for (const Xml::Node& entry : feed.xpath_nodes("//a:feed/a:entry", kFeed))
        dated.emplace_back(entry.xpath_string("string(a:published)", kFeed),
                           entry.xpath_string("string(yt:videoId)", kFeed));
      // The recorded times share one offset, so their text sorts as their instants.
      std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [published, id] : dated) channel.video_ids.push_back(id);
      channel.feed = exchange.response.body;
      // Without a channel id or an entry there is nothing to follow, so the feed cannot even serve
      // as the fallback.
      if (channel.ucid.empty() || channel.video_ids.empty()) continue;
      channel.page_recorded = videos_page_recorded(exchanges, channel.ucid);
      if (channel.page_recorded) return channel;
      if (!first) first = std::move(channel);
    } catch (const std::exception&) {
    }
  }
  return first;
}

// The process id and the object's address name the folder, so test processes running side by side,
// and Sites alive together in one process, do not share it.
Site::Site(const std::string& config_extra)
    : folder_(std::filesystem::temp_directory_path() / ("feeds-site-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
  // Both parts of the name can recur, so copies left by an earlier run are cleared before new ones
  // are written.
  std::filesystem::remove_all(folder_);
  // Made even when the recordings hold no channel feed to copy: the fake platform reads it.
  std::filesystem::create_directories(folder_);
  write_feed_copies(folder_);
  TestSupport::FakePlatform::Options options;
  options.case_folders = {TestSupport::PlatformFixtures::default_folder(), folder_};
  // The platform has to exist before the server, which is given its environment, companion address
  // and key at start.
  platform_ = std::make_unique<TestSupport::FakePlatform>(options);
  StartupTest::EnvironmentOverrides environment = platform_->environment();
  environment.emplace_back("NIMBREL_TEST_JOB_INTERVAL", std::to_string(kJobInterval.count()));
  server_ = std::make_unique<StartupTest::ReadyServer>(
      environment, std::filesystem::path{}, config_extra,
      StartupTest::companion_text(platform_->companion_url(), platform_->companion_key()));
  // Port 0 is taken as a server that did not come up; the exception carries its output, so the
  // test shows the reason.
  if (server_->port() == 0) throw std::runtime_error("no server: " + server_->process().out());
  ApiTest::make_tables(*server_);
}

Site::~Site() {
  // The server goes first because it talks to the platform, and the folder goes last because the
  // platform was given it as a case folder. Leaving this to the members' own destruction would
  // delete the folder while both still ran.
  server_.reset();
  platform_.reset();
  std::filesystem::remove_all(folder_);
}

HttpTest::Reply Site::get(const std::string& target, const std::string& sid, const std::string& headers) const {
  // An empty `sid` sends no cookie at all. `headers` is appended as it stands, so each line in it
  // must end with "\r\n".
  return server_->ask("GET", target, (sid.empty() ? "" : "Cookie: SID=" + sid + "\r\n") + headers);
}

HttpTest::Reply Site::post(const std::string& target, const std::string& body, const std::string& sid,
                           const std::string& headers) const {
  // Made before the coroutine: g++ 12 mishandles temporaries of a conditional inside co_await.
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: localhost\r\n";
  if (!sid.empty()) request += "Cookie: SID=" + sid + "\r\n";
  // The length counts bytes of the body as sent, so "a=1" gives 3, and the caller must already
  // have form-encoded it. `headers` needs its own line endings here too.
  request += headers +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
  HttpTest::Reply reply;
  // The coroutine holds `request` and `reply` by reference; both are locals of this function and
  // outlive the run.
  TestSupport::run([&]() -> Pavona::Core::Task<void> {
    auto client = co_await HttpTest::Client::tcp(server_->port());
    co_await client->send(request);
    reply = co_await client->read_reply();
  });
  return reply;
}

void Site::add_user(const std::string& email, const std::string& sql) const {
  with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    Pavona::User user;
    user.email = email;
    user.token = "token-" + email;
    user.feed_needs_update = false;
    user.updated = std::chrono::system_clock::now();
    // The session id comes from session_of(), so a test can sign in with session_of(email) without
    // asking the server for one.
    co_await Pavona::Users::register_account(pool, user, session_of(email));
    if (!sql.empty()) co_await pool.exec(sql, email);
  });
}

std::string Site::form_token(const std::string& sid) const {
  const HttpTest::Reply reply = get("/feed/history", sid);
  EXPECT_EQ(reply.status, 200);
  // EXPECT_EQ does not stop the test, so this still runs after a bad status, and a page without
  // the form gives an empty token. The action is matched by its start, which lets a query follow
  // the path.
  return page(reply).xpath_string("string(//form[starts-with(@action, '/signout')]//input[@name='csrf_token']/@value)");
}

void Site::exec(const std::string& sql, const std::vector<std::string>& values) const {
  with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    std::vector<Pavona::Pg::Param> params;
    params.reserve(values.size());
    // Order matters: values[0] becomes $1, values[1] becomes $2, and so on.
    for (const std::string& value : values) params.push_back(Pavona::Pg::to_param(value));
    co_await pool.exec_params(sql, std::move(params));
  });
}

std::vector<std::string> Site::texts(const std::string& sql, const std::string& value) const {
  std::vector<std::string> out;
  with_database([&](Pavona::Pg::Pool& pool) -> Pavona::Core::Task<void> {
    const Pavona::Pg::Result result = co_await pool.query(sql, value);
    // A NULL comes back as an empty string, so callers cannot tell the two apart; the row still
    // counts towards the size of the result.
    for (int row = 0; row < result.size(); ++row)
      out.push_back(result.row(row).get<std::optional<std::string>>(0).value_or(""));
  });
  return out;
}

Xml::Document page(const HttpTest::Reply& reply) { return Xml::Document::parse_html(reply.body); }

}  // namespace FeedsTest
