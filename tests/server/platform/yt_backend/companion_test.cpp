#include "server/platform/yt_backend/companion.hpp"

#include "lib/json/writer.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/yt_backend/random_source.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <string>
#include <utility>
#include <vector>

using namespace BackendTest;
using Pavona::Core::Task;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kKey = "0123456789abcdef";

class CompanionTest : public Fixture {
 protected:
  // Companion entries at these private addresses, with the 16-character key.
  void companions(const std::vector<std::string>& private_urls) {
    Pavona::Config config;
    config.pavona_companion_key = kKey;
    // An empty list leaves no entries at all, which is how a server without a companion is set up.
    // Calling the helper again in the same test replaces the earlier entries.
    for (const std::string& url : private_urls) {
      Pavona::Config::CompanionConfig entry;
      entry.private_url = Pavona::Web::Url::parse(url);
      config.pavona_companion.push_back(entry);
    }
    configure(config);
  }

  // The answer's JSON text, or the InfoException's message.
  std::string player() {
    // Exceptions derived from ServerException become text, led by their type name so that a test
    // can tell a platform failure from a plain InfoException. Anything else leaves the coroutine
    // uncaught.
    return TestSupport::run([this]() -> Task<std::string> {
      try {
        YoutubeAPI::CompanionData data = {{"videoId", "dQw4w9WgXcQ"}};
        boost::json::object answer =
            co_await YoutubeAPI::_post_pavona_companion(companion_pool(), "/youtubei/v1/player", data);
        co_return Json::write(answer);
      } catch (const Pavona::ServerException& e) {
        co_return std::string(e.type_name()) + ": " + e.what();
      }
    });
  }

  // The bounds of each draw, in order, so a test can check both how often an entry was chosen and
  // from what range.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> draws_;
  // Picks these entries in turn.
  void pick(std::vector<std::uint64_t> picks) {
    // The source writes to draws_ through this, so it must not be called once the fixture is gone.
    // A draw beyond the listed picks makes at() throw instead of repeating an entry.
    Pavona::YtBackend::set_random_source(
        [this, picks, next = std::size_t{0}](std::uint64_t low, std::uint64_t high) mutable {
          draws_.emplace_back(low, high);
          return picks.at(next++);
        });
  }
};

const char* const kAnswer = R"({"playabilityStatus":{"status":"OK"}})";

}  // namespace

TEST_F(CompanionTest, PostsWithTheBearerKeyUnderThePrivatePath) {
  // The body travels gzipped, so getting kAnswer back shows that it was decoded before it was
  // parsed.
  start_platform([](const Recorded&) { return Reply{answer(gzip(kAnswer), "Content-Encoding: gzip\r\n")}; });
  companions({"https://companion.test/companion"});
  EXPECT_EQ(player(), kAnswer);
  ASSERT_EQ(platform().requests().size(), 1u);
  const Recorded& sent = platform().requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/companion/youtubei/v1/player");
  EXPECT_EQ(sent.body, R"({"videoId":"dQw4w9WgXcQ"})");
  // The whole list is compared, which fixes the order of the headers and rules out extra ones. The
  // length 25 is the 11 characters up to the colon, the 13 of the quoted id and the closing brace.
  EXPECT_EQ(sent.headers, (Fields{{"Content-Type", "application/json; charset=UTF-8"},
                                  {"Authorization", std::string("Bearer ") + kKey},
                                  {"Host", "companion.test"},
                                  {"User-Agent", "Nimbrel/0.1"},
                                  {"Accept-Encoding", "gzip, deflate"},
                                  {"Content-Length", "25"}}));
  // Equality with exactly these two lines also shows that the bearer key is not logged.
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"[debug] Pavona companion: Using endpoint: \"/youtubei/v1/player\"",
                                      "[trace] Pavona companion: POST data: {\"videoId\" => \"dQw4w9WgXcQ\"}"}));
}

TEST_F(CompanionTest, AnEmptyPrivatePathSendsTheEndpointAlone) {
  start_platform([](const Recorded&) { return Reply{answer(kAnswer)}; });
  companions({"https://companion.test"});
  EXPECT_EQ(player(), kAnswer);
  EXPECT_EQ(platform().requests().at(0).target, "/youtubei/v1/player");
}

TEST_F(CompanionTest, AFailedEntryIsRetriedOnARandomlyChosenOne) {
  Refuser refuser;
  start_platform([](const Recorded&) { return Reply{answer(kAnswer)}; });
  companions({"http://127.0.0.1:" + std::to_string(refuser.port()) + "/first", "https://companion.test/second"});
  // The first attempt takes entry 0, whose port refuses the connection, and the retry takes entry
  // 1.
  pick({0, 1});
  EXPECT_EQ(player(), kAnswer);
  // Both draws span 0 to 1, inclusive bounds for two entries, so the entry that failed stays in
  // the choice for the retry.
  EXPECT_EQ(draws_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {0, 1}}));
  ASSERT_EQ(platform().requests().size(), 1u);
  EXPECT_EQ(platform().requests()[0].target, "/second/youtubei/v1/player");
}

TEST_F(CompanionTest, AnErrorStatusWithAnObjectIsAnAnswer) {
  // Status 500 neither raises nor causes a retry here: a JSON object in the body is enough to
  // count as an answer.
  start_platform([](const Recorded&) { return Reply{answer(R"({"error":"no such video"})", {}, 500)}; });
  companions({"https://companion.test"});
  EXPECT_EQ(player(), R"({"error":"no such video"})");
  EXPECT_EQ(platform().requests().size(), 1u);
}

// A companion that cannot be reached fails like the platform; a server without a companion to
// ask fails with its own message.
TEST_F(CompanionTest, FailuresReachTheCallerAsPlatformFailuresOrInfoExceptions) {
  Refuser refuser;
  const std::string refused = "http://127.0.0.1:" + std::to_string(refuser.port());
  companions({refused});
  EXPECT_EQ(player(),
            "PlatformFailureException: The video platform could not be reached: Error while communicating with "
            "Pavona companion: Error connecting to '127.0.0.1:" +
                std::to_string(refuser.port()) + "': Connection refused");

  // With nothing to draw from, no connection is tried and the caller gets a plain InfoException,
  // not a PlatformFailureException.
  companions({});
  EXPECT_EQ(player(), "InfoException: Error while communicating with Pavona companion: Can't sample empty collection");
}

TEST_F(CompanionTest, AnAnswerThatIsNoJsonObjectIsRetriedThenReported) {
  start_platform([](const Recorded&) { return Reply{answer("[\"not an object\"]")}; });
  companions({"https://companion.test"});
  const std::string result = player();
  // Finding the text at position 0 makes this a prefix test; the detail after the prefix is left
  // open, and the whole result is printed on a mismatch.
  EXPECT_EQ(result.rfind("PlatformFailureException: The video platform answered with an error: Error while "
                         "communicating with Pavona companion: ",
                         0),
            0u)
      << result;
  // The first attempt and one retry, although the array came with a good status.
  EXPECT_EQ(platform().requests().size(), 2u);
}
