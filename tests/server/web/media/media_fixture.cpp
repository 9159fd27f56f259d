/*
 * Sends requests for the media routes over TCP to a server started for each call, backed by a test
 * database. The suite owns the database and its pool, while SetUp and TearDown attach and detach
 * the platform and companion pools for each test. All of this meets in the shared
 * route_services(), which the served route table works from, so videos and configuration have to
 * be in place before a request is made. Two free helpers build stream data and check XML.
 */
#include "tests/server/web/media/media_fixture.hpp"

#include "tests/support/route_table_server.hpp"

#include "lib/json/parse.hpp"
#include "server/base/config/config.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/users/preferences.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/run.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace MediaTest {

namespace {

using Pavona::Core::Task;

// Empty until SetUpTestSuite fills it. Returning a reference to the static pointer lets the suite
// functions create and release the database explicitly.
std::unique_ptr<TestSupport::TestDatabase>& database() {
  static std::unique_ptr<TestSupport::TestDatabase> db;
  return db;
}

// The pool of the route table's services.
std::unique_ptr<Pavona::Pg::Pool>& route_pool() {
  static std::unique_ptr<Pavona::Pg::Pool> pool;
  return pool;
}

}  // namespace

void MediaFixture::SetUpTestSuite() {
  database() = std::make_unique<TestSupport::TestDatabase>();
  Pavona::Pg::Pool pool = TestSupport::run([]() { return VideosTest::schema_pool(*database()); });
  // The pool moves to the heap before its address is handed out, because the services keep a plain
  // pointer that must stay valid for the whole suite.
  route_pool() = std::make_unique<Pavona::Pg::Pool>(std::move(pool));
  route_services().database = route_pool().get();
}

void MediaFixture::TearDownTestSuite() {
  // The services lose their pointer first, then the pool goes, and last the database the pool was
  // made for.
  route_services().database = nullptr;
  route_pool().reset();
  database().reset();
}

void MediaFixture::SetUp() {
  route_services().public_base_url.clear();
  route_services().platform_pool = &platform_pool();
  route_services().companion_pool = &companion_pool();
  // The pools are set in two places, on the services and on their video lookup; TearDown has to
  // clear both.
  route_services().videos().platform = &platform_pool();
  route_services().videos().players.companion = &companion_pool();
}
// A video the platform was asked for leaves a next-page request running; it must end before
// the fakes of this test go.
void MediaFixture::TearDown() {
  TestSupport::run([] { return VideosTest::PlatformWorld::settled(); });
  route_services().public_base_url.clear();
  route_services().platform_pool = nullptr;
  route_services().companion_pool = nullptr;
  route_services().videos().platform = nullptr;
  route_services().videos().players.companion = nullptr;
}

void MediaFixture::store_video(std::string_view id, boost::json::object streaming_data, int length_seconds) {
  Pavona::Video video;
  video.id = std::string(id);
  video.info = Json::parse_object(R"({"version":3,"title":"A test video","videoType":"Video"})");
  video.info["lengthSeconds"] = length_seconds;
  video.info["streamingData"] = std::move(streaming_data);
  // The clock's time is cut to whole seconds to fit the field's type.
  video.updated = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  TestSupport::run([&video]() -> Task<void> {
    Pavona::Pg::Pool& pool = route_services().database_pool();
    // Tests of a suite share the database, and some store the same id in every SetUp; deleting
    // first keeps the insert from meeting an old row.
    co_await Pavona::Database::Videos::delete_(pool, video.id);
    co_await Pavona::Database::Videos::insert(pool, video);
  });
}

void MediaFixture::use_companion(const std::string& private_url) {
  Pavona::Config config;
  config.pavona_companion_key = "0123456789abcdef";
  Pavona::Config::CompanionConfig entry;
  entry.private_url = Pavona::Web::Url::parse(private_url);
  // A relative public URL, which is why redirects to the companion start with /companion.
  entry.public_url = Pavona::Web::Url::parse("/companion");
  entry.builtin_proxy = true;
  config.pavona_companion.push_back(entry);
  configure(std::move(config));
}

namespace {

// Serves the route table for the length of one body call. An exception is held back until the
// server has stopped, so a failed exchange does not skip the shutdown, and is then thrown on to
// the test.
Task<void> with_server(const std::function<Task<void>(int port)>& body) {
  Pavona::Http::Server server;
  serve_route_table(server);
  server.listen();
  std::exception_ptr failure;
  try {
    co_await body(server.port());
  } catch (...) {
    failure = std::current_exception();
  }
  server.stop();
  if (failure) std::rethrow_exception(failure);
}

// Each line in extra must end with its own line break. A Host line there replaces the default one,
// and a POST gets a Content-Length even when its body is empty. Closing the connection lets a
// reader wait for the end of the stream.
std::string request_bytes(const std::string& method, const std::string& target, const std::string& extra,
                          const std::string& body) {
  std::string bytes = method + " " + target + " HTTP/1.1\r\n";
  if (extra.find("Host:") == std::string::npos) bytes += "Host: nimbrel.test\r\n";
  bytes += extra;
  if (!body.empty() || method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return bytes + "Connection: close\r\n\r\n" + body;
}

}  // namespace

HttpTest::Reply MediaFixture::request(const std::string& method, const std::string& target, const std::string& extra,
                                      const std::string& body) {
  return TestSupport::run([&]() -> Task<HttpTest::Reply> {
    HttpTest::Reply reply;
    auto exchange = [&](int port) -> Task<void> {
      std::unique_ptr<HttpTest::Client> client = co_await HttpTest::Client::tcp(port);
      co_await client->send(request_bytes(method, target, extra, body));
      // A HEAD reply may state a length without sending a body, so the reader has to be told not
      // to wait for one.
      reply = co_await client->read_reply(method == "HEAD");
    };
    co_await with_server(exchange);
    co_return reply;
  });
}

std::string MediaFixture::raw_request(const std::string& method, const std::string& target, const std::string& extra) {
  return TestSupport::run([&]() -> Task<std::string> {
    std::string out;
    auto exchange = [&](int port) -> Task<void> {
      std::unique_ptr<HttpTest::Client> client = co_await HttpTest::Client::tcp(port);
      co_await client->send(request_bytes(method, target, extra, {}));
      // Reads until the server closes, giving the reply as raw bytes instead of parsed.
      out = co_await client->read_to_end();
    };
    co_await with_server(exchange);
    co_return out;
  });
}

std::vector<HttpTest::Reply> MediaFixture::requests_at_once(const std::vector<std::string>& targets) {
  return TestSupport::run([&]() -> Task<std::vector<HttpTest::Reply>> {
    std::vector<HttpTest::Reply> replies;
    auto exchange = [&](int port) -> Task<void> {
      std::vector<std::unique_ptr<HttpTest::Client>> clients;
      // Every request is sent before the first reply is read, so the server can have them all open
      // together. The clients are kept in a vector to hold their connections, and the replies come
      // back in the order of the targets.
      for (const std::string& target : targets) {
        std::unique_ptr<HttpTest::Client> client = co_await HttpTest::Client::tcp(port);
        co_await client->send(request_bytes("GET", target, {}, {}));
        clients.push_back(std::move(client));
      }
      for (const auto& client : clients) {
        HttpTest::Reply reply = co_await client->read_reply();
        replies.push_back(std::move(reply));
      }
    };
    co_await with_server(exchange);
    co_return replies;
  });
}

boost::json::object stream(int itag, std::string_view mime, int width, int height) {
  boost::json::object out;
  out["itag"] = itag;
  // Only the part of the mime type before the semicolon enters the URL; without a semicolon find
  // gives npos and the whole text is used.
  out["url"] = "https://rr3---sn-a.googlevideo.com/videoplayback?expire=1&itag=" + std::to_string(itag) +
               "&mime=" + std::string(mime.substr(0, mime.find(';')));
  out["mimeType"] = mime;
  out["bitrate"] = 100000 + itag;
  // A width of zero marks an audio stream, which gets no dimensions or frame rate.
  if (width) {
    out["width"] = width;
    out["height"] = height;
    out["fps"] = 30;
  }
  out["initRange"] = Json::parse_object(R"({"start":"0","end":"740"})");
  out["indexRange"] = Json::parse_object(R"({"start":"741","end":"1200"})");
  return out;
}

std::pair<int, std::string> xmllint(const std::string& document) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("media-test-" + std::to_string(::getpid()) + ".xml");
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // xmllint opens the file. The process id in the name keeps test programs running side by side
  // apart.
  std::ofstream(file) << document;
  TestSupport::ChildProcess lint({"xmllint", "--noout", file.string()});
  const int status = lint.wait();
  std::filesystem::remove(file);
  return {status, lint.err()};
}

}  // namespace MediaTest
