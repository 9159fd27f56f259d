#pragma once
// The media routes in a framework server on loopback, as the route table binds them, with
// the platform's web host and companions pointed at scripted fakes (BackendTest::Fixture)
// and the videos table of a throw-away database that tests fill with videos of their own.
#include "server/base/records/video.hpp"
#include "tests/support/http_test_client.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace MediaTest {

using BackendTest::answer;
using BackendTest::FakeOrigin;
using BackendTest::Recorded;
using BackendTest::Reply;

class MediaFixture : public BackendTest::Fixture {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Stores a video with `streaming_data` as its "streamingData", built now.
  void store_video(std::string_view id, boost::json::object streaming_data, int length_seconds = 213);

  // Configuration with one companion entry at `private_url`; its public address is the
  // server's own relay path, as the start-up makes it for an entry without one.
  void use_companion(const std::string& private_url);

  // One request on a new connection to a server holding the route table: the bytes of the
  // request line and fields are made from `method`, `target` and `extra` header lines; `body`
  // goes out with a Content-Length.
  HttpTest::Reply request(const std::string& method, const std::string& target, const std::string& extra = {},
                          const std::string& body = {});
  // The same, with everything the server wrote until it closed the connection.
  std::string raw_request(const std::string& method, const std::string& target, const std::string& extra = {});
  // GETs of `targets` to one server, each on a new connection, all sent before any answer is
  // read; the answers in the same order.
  std::vector<HttpTest::Reply> requests_at_once(const std::vector<std::string>& targets);
};

// A stream of the platform's "formats" or "adaptiveFormats" list.
boost::json::object stream(int itag, std::string_view mime, int width = 0, int height = 0);

// Runs `xmllint --noout` over `document`; its exit status and what it wrote.
std::pair<int, std::string> xmllint(const std::string& document);

}  // namespace MediaTest
