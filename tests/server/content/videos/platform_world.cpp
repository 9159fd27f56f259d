/*
 * Sets up the surroundings for content tests: temporary folders of hand-made recordings, a port
 * that refuses connections, a world wired to a fake platform, and a database pool with the schema
 * applied. PlatformWorld changes process-wide state (configuration, clock and name resolution) and
 * puts it back in its destructor, so two worlds must not overlap. Switching the companion replaces
 * the configuration and both client pools and forgets the kept player answers.
 */
#include "tests/server/content/videos/platform_world.hpp"

#include "lib/json/parse.hpp"
#include "lib/json/writer.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/time.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/database/migrations.hpp"
#include "server/content/database/migrator.hpp"
#include "server/content/videos/extraction.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "tests/support/run.hpp"

#include <boost/json/value.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VideosTest {

namespace fs = std::filesystem;

CaseFolder::CaseFolder() {
  // mkdtemp replaces the six X characters in place and creates the directory, so the string must
  // be writable and holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "video-cases-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(root_ / "cases" / "made-up");
}

CaseFolder::~CaseFolder() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void CaseFolder::add(std::string_view url, const boost::json::value& body, std::string_view answer) {
  boost::json::object request;
  request["method"] = "POST";
  request["url"] = url;
  request["body"] = body;
  boost::json::object response;
  response["status"] = 200;
  response["headers"] = boost::json::object{{"content-type", "application/json; charset=UTF-8"}};
  // The answer is stored as a JSON string rather than parsed, so a test can also record an answer
  // that is not valid JSON.
  response["body"] = answer;
  boost::json::object exchange;
  exchange["request"] = std::move(request);
  exchange["response"] = std::move(response);
  char name[32];
  std::snprintf(name, sizeof name, "%02d.json", ++files_);
  std::ofstream(root_ / "cases" / "made-up" / name) << Json::write(exchange);
}

void CaseFolder::add_player(std::string_view video_id, std::string_view answer) {
  add("https://www.youtube.com/youtubei/v1/player?prettyPrint=false", boost::json::object{{"videoId", video_id}},
      answer);
}

void CaseFolder::add_next(std::string_view video_id, std::string_view answer) {
  add("https://www.youtube.com/youtubei/v1/next?prettyPrint=false", boost::json::object{{"videoId", video_id}}, answer);
}

// The port stays zero, so the system picks a free one. The socket is bound but does not listen,
// which makes connections fail while the port stays reserved.
RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind a loopback socket");
}

RefusingPort::~RefusingPort() { ::close(fd_); }

std::uint16_t RefusingPort::port() const {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

PlatformWorld::PlatformWorld(const fs::path* extra) {
  TestSupport::FakePlatform::Options options;
  options.case_folders.push_back(TestSupport::PlatformFixtures::default_folder());
  if (extra) options.case_folders.push_back(*extra);
  fake_ = std::make_unique<TestSupport::FakePlatform>(options);
  overrides_ = std::make_unique<Pavona::Net::HostOverrides>(fake_->host_overrides());
  // Passes a bare pointer to an object this world owns, so the destructor has to clear it before
  // overrides_ goes away.
  Pavona::YtBackend::set_client_resolution(overrides_.get());
  use_fake_companion();
}

// Polls the count of running requests every 5 ms and throws after 30 seconds, so a stuck request
// fails instead of hanging the test.
Pavona::Core::Task<void> PlatformWorld::settled() {
  const Pavona::Core::Deadline deadline = Pavona::Core::after(std::chrono::seconds(30));
  while (Pavona::Videos::Parser::next_page_fetches_running() > 0) {
    if (Pavona::Core::Clock::now() > deadline) throw Pavona::Core::TimeoutError("next-page requests still running");
    co_await Pavona::Core::sleep(std::chrono::milliseconds(5));
  }
}

void PlatformWorld::settle() {
  TestSupport::run([] { return settled(); });
}

// The order matters: requests are waited for first, while configuration and pools still exist, and
// the memory's pointers are cleared before the pools they point to are destroyed. A timeout is
// printed instead of thrown, because an exception leaving a destructor would end the process.
PlatformWorld::~PlatformWorld() {
  try {
    settle();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PlatformWorld: %s\n", e.what());
  }
  Pavona::set_config(Pavona::Config{});
  memory_.platform = nullptr;
  memory_.players.companion = nullptr;
  platform_.reset();
  companion_.reset();
  Pavona::YtBackend::set_client_resolution(nullptr);
  Pavona::set_clock({});
  memory_.players.kept.clear();
}

void PlatformWorld::use_companion_at(const std::string& companion_url) {
  Pavona::Config config;
  config.pavona_companion_key = fake_->companion_key();
  Pavona::Config::CompanionConfig entry;
  entry.private_url = Pavona::Web::Url::parse(companion_url);
  config.pavona_companion.push_back(entry);
  config.pool_size = 8;
  Pavona::set_config(std::move(config));
  // emplace destroys the earlier pool before building the new one, so no request may still be
  // using it when a test switches companions.
  memory_.platform = &platform_.emplace(Pavona::YtBackend::make_platform_client_pool(8));
  memory_.players.companion = &companion_.emplace(Pavona::YtBackend::make_companion_pool(8));
  memory_.players.kept.clear();
}

void PlatformWorld::use_fake_companion() { use_companion_at(fake_->companion_url()); }

// The configuration lists no companion here, yet the memory still gets a companion pool, so its
// pointer is not null.
void PlatformWorld::use_no_companion() {
  Pavona::Config config;
  config.pool_size = 8;
  Pavona::set_config(std::move(config));
  memory_.platform = &platform_.emplace(Pavona::YtBackend::make_platform_client_pool(8));
  memory_.players.companion = &companion_.emplace(Pavona::YtBackend::make_companion_pool(8));
  memory_.players.kept.clear();
}

void PlatformWorld::set_now(Pavona::Time now) {
  // The time is captured by value, so the clock stands still until it is set again.
  Pavona::set_clock([now] { return now; });
}

std::size_t PlatformWorld::companion_requests() const { return fake_->count("/companion/youtubei/v1/player"); }

std::size_t PlatformWorld::next_requests() const { return fake_->count("/youtubei/v1/next"); }

// The database is taken by reference and must outlive the coroutine. Migration output goes to a
// string stream that is thrown away, which keeps it out of the test log.
Pavona::Core::Task<Pavona::Pg::Pool> schema_pool(const TestSupport::TestDatabase& database) {
  Pavona::Pg::Pool pool = co_await Pavona::Pg::Pool::open(database.url());
  std::ostringstream quiet;
  Pavona::Database::Migrator migrator(pool, Pavona::Database::MIGRATION_CLASSES(), quiet);
  co_await migrator.migrate();
  co_return pool;
}

}  // namespace VideosTest
