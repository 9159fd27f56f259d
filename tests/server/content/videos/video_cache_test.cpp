#include "server/content/videos/video_cache.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/event.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/pg/pool.hpp"
#include "server/content/database/videos.hpp"
#include "server/content/videos/video_accessors.hpp"
#include "server/content/videos/video_memory.hpp"
#include "tests/server/content/videos/platform_world.hpp"
#include "tests/server/content/videos/recorded_videos.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/run.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace Videos = Pavona::Videos;
namespace VideosTable = Pavona::Database::Videos;
namespace Pg = Pavona::Pg;
using Pavona::Video;
using Pavona::Core::Task;
using namespace std::chrono;
using namespace boost::asio::experimental::awaitable_operators;

const Pavona::Time kStart = sys_days(2026y / March / 1) + hours(8);

const std::string kSignIn = "signin00001";
const std::string kMarkedUp = "markedup001";
const std::string kGone = "gone0000001";
const std::string kPremiere = "premiere001";

// The cache of a recorded playable video; its tests are skipped when the recordings hold none.
class VideoCache : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases = std::make_unique<VideosTest::CaseFolder>();
    cases->add_player(kSignIn, R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in"}})");
    cases->add_player(kGone, R"({"playabilityStatus":{"status":"ERROR","reason":"Video unavailable"}})");
    cases->add_player(kMarkedUp, R"({"playabilityStatus":{"status":"ERROR","reason":"Blocked <b>here</b> & there"}})");
    cases->add_player(kPremiere, R"({"playabilityStatus":{"status":"LIVE_STREAM_OFFLINE",
        "reason":"Premieres in 2 hours"},"videoDetails":{"videoId":"premiere001","title":"Soon",
        "lengthSeconds":"0","author":"A","channelId":"UCa"}})");
    cases->add_next(kPremiere, R"({"contents":{"twoColumnWatchNextResults":{}}})");
    const std::filesystem::path folder = cases->root();
    world = std::make_unique<VideosTest::PlatformWorld>(&folder);
    video_id = VideosTest::playable_video_id();
  }
  static void TearDownTestSuite() {
    world.reset();
    cases.reset();
  }

  VideoCache() {
    world->use_fake_companion();
    world->set_now(kStart);
  }
  ~VideoCache() override { world->settle(); }

  void SetUp() override {
    if (video_id.empty()) GTEST_SKIP() << "no recorded video has a playable player answer and a next-page answer";
  }

  // Next-page and companion requests so far, once the running ones are done.
  static Task<std::size_t> platform_requests() {
    co_await VideosTest::PlatformWorld::settled();
    co_return world->next_requests() + world->companion_requests();
  }

  // The memory of the videos read through the world.
  static Videos::VideoMemory& memory() { return world->memory(); }

  static std::unique_ptr<VideosTest::CaseFolder> cases;
  static std::unique_ptr<VideosTest::PlatformWorld> world;
  static std::string video_id;
  TestSupport::TestDatabase database_;
};

std::unique_ptr<VideosTest::CaseFolder> VideoCache::cases;
std::unique_ptr<VideosTest::PlatformWorld> VideoCache::world;
std::string VideoCache::video_id;

// The cache of the made-up videos, which need no recorded one.
class VideoCacheOfMadeUpVideos : public VideoCache {
 protected:
  void SetUp() override {}
};

Task<std::optional<Video>> stored(Pg::Pool& pool, std::string id) {
  std::optional<Video> row = co_await VideosTable::select(pool, id);
  co_return row;
}

TEST_F(VideoCache, AStoredVideoIsReusedWithinItsWindowAndRebuiltAfter) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::size_t before = co_await platform_requests();
    Video video = co_await Videos::get_video(pool, memory(), video_id);
    std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before + 2);  // the next page and the player
    std::optional<Video> row = co_await stored(pool, video_id);
    if (!row) {
      ADD_FAILURE() << "no row was stored";
      co_return;
    }
    EXPECT_EQ(row->updated, kStart);
    EXPECT_EQ(row->info, video.info);

    world->set_now(kStart + seconds(600));
    before = co_await platform_requests();
    video = co_await Videos::get_video(pool, memory(), video_id);
    after = co_await platform_requests();
    EXPECT_EQ(after, before);
    EXPECT_EQ(video.updated, kStart);

    // Past the window the video is rebuilt before it is answered, and its row rewritten.
    world->set_now(kStart + seconds(601));
    video = co_await Videos::get_video(pool, memory(), video_id);
    EXPECT_EQ(video.updated, kStart + seconds(601));
    after = co_await platform_requests();
    EXPECT_EQ(after, before + 2);
    row = co_await stored(pool, video_id);
    EXPECT_EQ(row->updated, kStart + seconds(601));
  });
}
TEST_F(VideoCache, ConcurrentRequestsForOneVideoMakeOneCompanionRequest) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    co_await VideosTest::PlatformWorld::settled();
    const std::size_t before = world->companion_requests();
    auto both = Videos::get_video(pool, memory(), video_id) && Videos::get_video(pool, memory(), video_id);
    auto [first, second] = co_await std::move(both);
    EXPECT_EQ(world->companion_requests(), before + 1);
    EXPECT_EQ(first.info, second.info);
    std::optional<Video> row = co_await stored(pool, video_id);
    EXPECT_TRUE(row);
  });
}

// Reads of an unchanged row share one parsed document; any rewrite of the row, even one that
// keeps its `updated` or its very text, is read afresh.
TEST_F(VideoCache, AStoredRowIsParsedOncePerVersion) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::shared_ptr<const Video> built = co_await Videos::get_shared_video(pool, memory(), video_id);
    std::shared_ptr<const Video> first = co_await Videos::get_shared_video(pool, memory(), video_id);
    std::shared_ptr<const Video> again = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->info, built->info);
    EXPECT_EQ(first->updated, kStart);

    Video changed = *first;
    changed.info["title"] = "Rewritten elsewhere";
    co_await VideosTable::update(pool, changed);
    std::shared_ptr<const Video> rewritten = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(Videos::title(*rewritten), "Rewritten elsewhere");

    co_await pool.exec("UPDATE videos SET info = info");
    std::shared_ptr<const Video> same_text = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_NE(same_text, rewritten);
    EXPECT_EQ(same_text->info, rewritten->info);

    co_await VideosTable::delete_(pool, video_id);
    const std::size_t before = co_await platform_requests();
    std::shared_ptr<const Video> rebuilt = co_await Videos::get_shared_video(pool, memory(), video_id);
    const std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before + 1);  // the next page; the player is cached
    EXPECT_EQ(rebuilt->info, built->info);
  });
}

TEST_F(VideoCache, ARegionBypassesTheTable) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    Video ignored = co_await Videos::get_video(pool, memory(), video_id);
    world->set_now(kStart + seconds(30));
    const std::size_t before = co_await platform_requests();
    Video regional = co_await Videos::get_video(pool, memory(), video_id, true, std::string("DE"));
    const std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before + 1);  // the next page; the player is cached
    EXPECT_EQ(regional.updated, kStart + seconds(30));
    std::optional<Video> row = co_await stored(pool, video_id);
    EXPECT_EQ(row->updated, kStart);
  });
}

TEST_F(VideoCacheOfMadeUpVideos, AFailedRefreshDeletesTheRowAndRaises) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    const Video outdated{kSignIn, Json::parse_object(R"({"version":2})"), kStart};
    co_await VideosTable::insert(pool, outdated);
    std::string message;
    try {
      Video ignored = co_await Videos::get_video(pool, memory(), kSignIn);
    } catch (const Pavona::InfoException& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Sign in");
    std::optional<Video> row = co_await stored(pool, kSignIn);
    EXPECT_FALSE(row);
  });
}

TEST_F(VideoCacheOfMadeUpVideos, RefusalsBecomeTheirErrorsAndPremieresAreStored) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::string not_found;
    try {
      Video ignored = co_await Videos::get_video(pool, memory(), kGone);
    } catch (const Pavona::NotFoundException& e) {
      not_found = e.what();
    }
    EXPECT_EQ(not_found, "Video unavailable");

    // The platform's text stays plain text: pages escape it where they show it.
    std::string refused;
    try {
      Video ignored = co_await Videos::get_video(pool, memory(), kMarkedUp);
    } catch (const Pavona::InfoException& e) {
      refused = e.what();
    }
    EXPECT_EQ(refused, "Blocked <b>here</b> & there");

    Video premiere = co_await Videos::get_video(pool, memory(), kPremiere);
    EXPECT_EQ(Videos::reason(premiere), "Premieres in 2 hours");
    EXPECT_EQ(Videos::title(premiere), "Soon");
    std::optional<Video> row = co_await stored(pool, kPremiere);
    EXPECT_TRUE(row);
  });
}

TEST_F(VideoCache, ACorruptRowIsRebuilt) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    co_await pool.exec("INSERT INTO videos VALUES ($1, $2, now())", video_id, std::string("{not json"));
    Video video = co_await Videos::get_video(pool, memory(), video_id);
    EXPECT_EQ(video.info.at("version"), 3);
    std::optional<Video> row = co_await stored(pool, video_id);
    if (!row) {
      ADD_FAILURE() << "no row was stored";
      co_return;
    }
    EXPECT_EQ(row->info, video.info);
  });
}

TEST_F(VideoCache, WithoutADatabaseTheVideoIsStillBuilt) {
  auto doomed = std::make_unique<TestSupport::TestDatabase>();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(*doomed);
    doomed.reset();  // drops the database and ends the pool's sessions
    Video video = co_await Videos::get_video(pool, memory(), video_id);
    EXPECT_EQ(video.id, video_id);
    EXPECT_EQ(video.info.at("version"), 3);
  });
}

TEST_F(VideoCache, APlayerVideoIsNeverStored) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    const std::size_t before = co_await platform_requests();
    Video video = co_await Videos::get_player_video(pool, memory(), video_id);
    const std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before + 1);  // the player only
    EXPECT_EQ(video.info.at("descriptionHtml"), "<p></p>");
    EXPECT_FALSE(video.info.at("title").as_string().empty());
    std::optional<Video> row = co_await stored(pool, video_id);
    EXPECT_FALSE(row);
  });
}

TEST_F(VideoCacheOfMadeUpVideos, WithoutACompanionNoVideoCanBeBuilt) {
  world->use_no_companion();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::string message;
    try {
      Video ignored = co_await Videos::get_video(pool, memory(), kPremiere);
    } catch (const Pavona::InfoException& e) {
      message = e.what();
    }
    EXPECT_TRUE(message.starts_with("Pavona companion is not available. Video playback cannot continue.")) << message;
  });
}

// The same, with the server's use of memory: kept documents trusted for a minute.
class VideoCacheInMemory : public VideoCache {
 protected:
  static constexpr auto kTrust = seconds(60);

  VideoCacheInMemory() {
    memory().stored.clear();
    memory().keep({.trust = kTrust});
  }
  ~VideoCacheInMemory() override {
    memory().keep({});
    memory().stored.clear();
  }
};

class MadeUpVideosInMemory : public VideoCacheInMemory {
 protected:
  void SetUp() override {}
};

// Once read, a video is handed out from memory: a rewrite of its row goes unseen until the
// trust runs out, and so does the loss of the database. Past its reuse window it is rebuilt
// as before.
TEST_F(VideoCacheInMemory, AKeptVideoIsHandedOutWithoutTheTableWhileTrusted) {
  auto doomed = std::make_unique<TestSupport::TestDatabase>();
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(*doomed);
    std::shared_ptr<const Video> built = co_await Videos::get_shared_video(pool, memory(), video_id);
    std::shared_ptr<const Video> kept = co_await Videos::get_shared_video(pool, memory(), video_id);
    co_await pool.exec("UPDATE videos SET info = jsonb_set(info::jsonb, '{title}', '\"Rewritten\"')::text");

    world->set_now(kStart + kTrust - seconds(1));
    const std::size_t before = co_await platform_requests();
    std::shared_ptr<const Video> hot = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(hot, kept);
    std::shared_ptr<const Video> player = co_await Videos::get_shared_player_video(pool, memory(), video_id);
    EXPECT_EQ(player, kept);

    world->set_now(kStart + kTrust);
    std::shared_ptr<const Video> reread = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(Videos::title(*reread), "Rewritten");
    std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before);

    doomed.reset();  // drops the database and ends the pool's sessions
    std::shared_ptr<const Video> without_table = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(without_table, reread);
    after = co_await platform_requests();
    EXPECT_EQ(after, before);

    world->set_now(kStart + seconds(601));
    std::shared_ptr<const Video> rebuilt = co_await Videos::get_shared_video(pool, memory(), video_id);
    EXPECT_EQ(rebuilt->updated, kStart + seconds(601));
    after = co_await platform_requests();
    EXPECT_EQ(after, before + 2);
  });
}

// Readers that arrive while a video is being built wait for that build: one request of each
// kind reaches the platform, and all share the video.
TEST_F(VideoCacheInMemory, ConcurrentReadersOfOneVideoShareOneBuild) {
  constexpr int kReaders = 16;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    memory().players.kept.clear();
    const std::size_t next_before = world->next_requests(), player_before = world->companion_requests();
    std::vector<std::shared_ptr<const Video>> got;
    int done = 0;
    Pavona::Core::Event finished;
    auto reader = [&]() -> Task<void> {
      std::shared_ptr<const Video> video = co_await Videos::get_shared_video(pool, memory(), video_id);
      got.push_back(std::move(video));
      if (++done == kReaders) finished.notify_all();
    };
    for (int i = 0; i < kReaders; ++i) Pavona::Core::spawn(reader(), "reader");
    while (done < kReaders) {
      const bool woken = co_await finished.wait(Pavona::Core::after(seconds(60)));
      if (!woken) break;
    }
    co_await VideosTest::PlatformWorld::settled();
    EXPECT_EQ(got.size(), std::size_t{kReaders});
    for (const auto& video : got) EXPECT_EQ(video, got.front());
    EXPECT_EQ(world->next_requests(), next_before + 1);
    EXPECT_EQ(world->companion_requests(), player_before + 1);
  });
}

// The readers of a video, each given its own answer: its video or its error, or those of the
// build under way when it came, which it shares with every other reader of that moment.
struct Readers {
  std::vector<std::shared_ptr<const Video>> videos;
  std::vector<std::string> errors;
  std::size_t answered() const { return videos.size() + errors.size(); }
};

// `count` readers of `id` at once: all of them come before the first one's read of the table
// can be answered.
Task<Readers> read_together(Pg::Pool& pool, Videos::VideoMemory& memory, const std::string& id, std::size_t count) {
  Readers readers;
  auto reader = [&]() -> Task<void> {
    try {
      std::shared_ptr<const Video> video = co_await Videos::get_shared_video(pool, memory, id);
      readers.videos.push_back(std::move(video));
    } catch (const Pavona::InfoException& e) {
      readers.errors.emplace_back(e.what());
    }
  };
  for (std::size_t i = 0; i < count; ++i) Pavona::Core::spawn(reader(), "reader");
  auto all_answered = [&] { return readers.answered() == count; };
  const bool answered = co_await TestSupport::turns_until(all_answered);
  EXPECT_TRUE(answered) << "not every reader was answered";
  co_return readers;
}

// A video past its reuse window is rebuilt before it is answered, once for all the readers that
// come meanwhile; the rebuilt video replaces the row.
TEST_F(VideoCache, ReadersOfAnExpiredVideoShareOneRebuild) {
  constexpr std::size_t kReaders = 16;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::shared_ptr<const Video> built = co_await Videos::get_shared_video(pool, memory(), video_id);
    world->set_now(kStart + seconds(601));
    const std::size_t before = co_await platform_requests();
    const Readers readers = co_await read_together(pool, memory(), video_id, kReaders);
    EXPECT_TRUE(readers.errors.empty());
    for (const auto& video : readers.videos) {
      EXPECT_EQ(video, readers.videos.front());
      EXPECT_EQ(video->updated, kStart + seconds(601));
    }
    const std::size_t after = co_await platform_requests();
    EXPECT_EQ(after, before + 2);  // one rebuild: the next page and the player
    std::optional<Video> row = co_await stored(pool, video_id);
    EXPECT_EQ(row->updated, kStart + seconds(601));
  });
}

// A rebuild of an expired row that fails deletes the row, and its readers see the error, not
// the old copy; the next reader asks the platform again instead of being answered with the
// failure.
TEST_F(VideoCacheInMemory, AFailedRebuildDeletesTheRowAndIsNotReplayed) {
  constexpr std::size_t kReaders = 16;
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    std::shared_ptr<const Video> built = co_await Videos::get_shared_video(pool, memory(), video_id);
    const Video copy{kSignIn, built->info, kStart};
    co_await VideosTable::insert(pool, copy);
    std::shared_ptr<const Video> kept = co_await Videos::get_shared_video(pool, memory(), kSignIn);
    EXPECT_EQ(kept->updated, kStart);

    world->set_now(kStart + seconds(601));
    const std::size_t before = co_await platform_requests();
    const Readers readers = co_await read_together(pool, memory(), kSignIn, kReaders);
    EXPECT_TRUE(readers.videos.empty()) << "a reader got the expired copy";
    EXPECT_EQ(readers.errors, std::vector<std::string>(kReaders, "Sign in"));
    const std::size_t once = co_await platform_requests();
    EXPECT_GT(once, before);
    std::optional<Video> row = co_await stored(pool, kSignIn);
    EXPECT_FALSE(row);

    std::string message;
    try {
      std::shared_ptr<const Video> ignored = co_await Videos::get_shared_video(pool, memory(), kSignIn);
    } catch (const Pavona::InfoException& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Sign in");
    const std::size_t again = co_await platform_requests();
    EXPECT_EQ(again, once + (once - before));
  });
}

// A video's document is built off the loop: while the blocking pool is held, the build waits
// for it and the loop goes on answering (this test's own turns) instead of building.
TEST_F(VideoCacheOfMadeUpVideos, AVideoIsBuiltOffTheLoop) {
  TestSupport::run([&]() -> Task<void> {
    Pg::Pool pool = co_await VideosTest::schema_pool(database_);
    // A region keeps the table out; a first build opens the connections to the platform.
    const std::optional<std::string> region = "US";
    std::shared_ptr<const Video> first = co_await Videos::get_shared_video(pool, memory(), kPremiere, true, region);
    memory().players.kept.clear();
    std::shared_ptr<const Video> video;
    auto build = [&]() -> Task<void> {
      try {
        video = co_await Videos::get_shared_video(pool, memory(), kPremiere, true, region);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    };
    const TestSupport::HeldRun run = co_await TestSupport::run_with_pool_held(build);
    EXPECT_TRUE(run.reached_pool);
    EXPECT_FALSE(run.ended_while_held) << "the video was built while the blocking pool was held";
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(video && video->info == first->info);
    co_await VideosTest::PlatformWorld::settled();
  });
}

}  // namespace
