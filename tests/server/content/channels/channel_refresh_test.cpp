/*
 * Runs channel refreshes against a fake platform and a migrated test database, then checks what
 * was asked, stored and announced. The fake answers GET with a channel feed and POST with a page
 * of the videos tab; a refresh asks for the feed first, then for the tab page, and merges the two
 * into video rows. The fixture shares one database pool and one notification queue among the
 * refreshes of a test, so a second refresh sees the first one's rows. Other tests cover broken
 * feeds, deleted channels, the age at which a stored channel is read again, and batches.
 */
#include "server/content/channels/channel_refresh.hpp"

#include "lib/json/parse.hpp"
#include "server/base/core/blocking.hpp"
#include "server/base/core/loop.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/text/clock.hpp"
#include "server/content/channels/tabs.hpp"
#include "server/content/database/channel_videos.hpp"
#include "server/content/database/channels.hpp"
#include "tests/support/held_pool.hpp"
#include "tests/support/pg/migrated_pool.hpp"
#include "tests/support/pg/test_database.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/run.hpp"
#include "tests/support/yt_backend/backend_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace BackendTest;
using Pavona::ChannelVideo;
using Pavona::PavonaChannel;
using Pavona::Core::Task;
namespace Pg = Pavona::Pg;

namespace {

// The entries of kFeed carry this same id as their channelId, so the two must change together.
constexpr const char* kUcid = "UCsXVk37bltHxD1rDPwtNM8Q";

// A channel feed of two entries: the first with statistics, the second without.
const std::string kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns:yt="http://www.youtube.com/xml/schemas/2015" xmlns:media="http://search.yahoo.com/mrss/"
      xmlns="http://www.w3.org/2005/Atom">
 <title>Some Channel</title>
 <entry>
  <yt:videoId>aaaaaaaaaaa</yt:videoId><yt:channelId>UCsXVk37bltHxD1rDPwtNM8Q</yt:channelId>
  <title>First &amp; best</title><author><name>Some Channel</name></author>
  <published>2026-12-01T10:00:00+00:00</published><updated>2026-12-02T11:00:00+00:00</updated>
  <media:group><media:community><media:statistics views="1234"/></media:community></media:group>
 </entry>
 <entry>
  <yt:videoId>bbbbbbbbbbb</yt:videoId><yt:channelId>UCsXVk37bltHxD1rDPwtNM8Q</yt:channelId>
  <title>Second</title><author><name>Some Channel</name></author>
  <published>2026-11-01T10:00:00+00:00</published><updated>2026-11-02T11:00:00+00:00</updated>
 </entry>
</feed>)";

// The first videos page: the first feed entry, live now and 3:25 long.
const std::string kTabPage = R"({"onResponseReceivedActions":[{"appendContinuationItemsAction":{"continuationItems":[
  {"richItemRenderer":{"content":{"videoRenderer":{"videoId":"aaaaaaaaaaa","title":{"simpleText":"First"},
   "lengthText":{"simpleText":"3:25"},
   "badges":[{"metadataBadgeRenderer":{"label":"LIVE"}}]}}}}]}}]})";

// Holds what a refresh needs besides the platform: the queue it announces to and the database it
// stores in. A test calls serve() or start_platform() before its first fetch.
class ChannelRefresh : public Fixture {
 protected:
  // The new videos the refreshes announce.
  Pavona::Process::NotificationQueue notices_{Pavona::Process::kNotificationQueueCapacity};

  // Answers the feed with `feed` (status `feed_status`) and every POST with the tab page.
  void serve(const std::string& feed, int feed_status = 200) {
    // The handler runs after serve() has returned, so it holds its own copies of the feed and the
    // status.
    start_platform([feed, feed_status](const Recorded& r) {
      if (r.method == "GET") return Reply{answer(feed, "Content-Type: text/xml\r\n", feed_status)};
      return Reply{answer(kTabPage, "Content-Type: application/json\r\n")};
    });
  }

  // The pool is made on first use and then kept, so the calls of one test all reach the same
  // migrated database.
  Pg::Pool& pool() {
    if (!pool_) pool_ = TestSupport::migrated_pool(database_.url());
    return *pool_;
  }

  PavonaChannel fetch(const std::string& ucid) {
    return TestSupport::run([&]() -> Task<PavonaChannel> {
      PavonaChannel channel = co_await Pavona::fetch_channel(platform_pool(), pool(), notices_, ucid, false);
      co_return channel;
    });
  }

  std::vector<ChannelVideo> stored(std::vector<std::string> ids) {
    return TestSupport::run([&]() -> Task<std::vector<ChannelVideo>> {
      std::vector<ChannelVideo> rows = co_await Pavona::Database::ChannelVideos::select(pool(), ids);
      co_return rows;
    });
  }

  // Empties the queue and returns how many notices it held, so a second call counts just those
  // announced since the first. Checking the size before each receive keeps the loop from waiting
  // on an empty queue; the one-second timer bounds a receive that would not end.
  std::size_t notifications() {
    std::size_t count = 0;
    TestSupport::run([&]() -> Task<void> {
      while (notices_.size() > 0) {
        co_await notices_.receive(Pavona::Core::after(std::chrono::seconds(1)));
        ++count;
      }
    });
    return count;
  }

  // Members are destroyed in reverse order, so the pool declared after the database goes before
  // the database it connects to.
  TestSupport::TestDatabase database_;
  std::unique_ptr<Pg::Pool> pool_;
};

TEST_F(ChannelRefresh, StoresTheFeedWithTheTabsLengthsAndAnnouncesNewVideosOnce) {
  serve(kFeed);
  const PavonaChannel channel = fetch(kUcid);
  EXPECT_EQ(channel.id, kUcid);
  EXPECT_EQ(channel.author, "Some Channel");
  EXPECT_FALSE(channel.deleted);
  EXPECT_EQ(channel.subscribed, std::nullopt);

  // The count is asserted before indexing, since a missing request would make the next lines read
  // past the end. The feed comes first, the tab page second.
  ASSERT_EQ(platform().requests().size(), 2u);
  EXPECT_EQ(platform().requests()[0].target, std::string("/feeds/videos.xml?channel_id=") + kUcid);
  EXPECT_EQ(Json::parse_object(platform().requests()[1].body).at("continuation").as_string(),
            Pavona::Channel::Tabs::make_initial_videos_ctoken(kUcid, "newest"));

  // No row order is assumed from the select, so the rows are swapped when the second video comes
  // first.
  std::vector<ChannelVideo> rows = stored({"aaaaaaaaaaa", "bbbbbbbbbbb"});
  ASSERT_EQ(rows.size(), 2u);
  if (rows[0].id != "aaaaaaaaaaa") std::swap(rows[0], rows[1]);
  EXPECT_EQ(rows[0].title, "First & best");
  // The length comes from the tab page, not the feed: 3:25 is 3 * 60 + 25 = 205 seconds. The live
  // flag comes from that page's badge, while the views come from the feed.
  EXPECT_EQ(rows[0].length_seconds, 205);
  EXPECT_TRUE(rows[0].live_now);
  EXPECT_EQ(rows[0].views, 1234);
  // The second video is missing from the tab page and has no statistics in the feed, so its length
  // and views fall back to zero and it is not live.
  EXPECT_EQ(rows[1].length_seconds, 0);
  EXPECT_FALSE(rows[1].live_now);
  EXPECT_EQ(rows[1].views, 0);
  EXPECT_EQ(rows[1].premiere_timestamp, std::nullopt);
  EXPECT_EQ(notifications(), 2u);

  // Both videos are already stored by now, so the same feed announces nothing more.
  fetch(kUcid);
  EXPECT_EQ(notifications(), 0u);
}

// The feed is read on the blocking pool: with the pool held a refresh waits for it having asked
// for the feed alone, and once the pool is let go it stores what it stored before.
TEST_F(ChannelRefresh, ReadsTheFeedOnTheBlockingPool) {
  serve(kFeed);
  Pg::Pool& db = pool();
  // A first refresh opens the connection, whose set-up also uses the pool.
  fetch(kUcid);
  // The first refresh has already made requests, so later counts are taken relative to this
  // number.
  const std::size_t asked = platform().requests().size();
  TestSupport::run([&]() -> Task<void> {
    // The flag is shared because the spawned refresh runs on its own and writes it when it ends;
    // each side holds a reference to it.
    auto ended = std::make_shared<bool>(false);
    TestSupport::HeldPool held;
    // Counted once the pool is held, so that the holder's own jobs are part of the baseline and
    // any rise means a newly queued job.
    const std::size_t held_jobs = Pavona::Core::blocking_jobs();
    // The lambda takes parameters and captures nothing: a coroutine's captures live in the lambda
    // object, while its parameters are kept in the coroutine's own frame.
    auto refresh = [](Pavona::YtBackend::YoutubeConnectionPool& platform, Pg::Pool& db,
                      Pavona::Process::NotificationQueue& notices, std::shared_ptr<bool> ended) -> Task<void> {
      co_await Pavona::fetch_channel(platform, db, notices, kUcid, false);
      *ended = true;
    };
    Pavona::Core::spawn(refresh(platform_pool(), db, notices_, ended), "refresh with the pool held");
    // Waiting stops either when the refresh has queued a job or when it has ended. The second
    // outcome is the failure, and the check of the flag below tells them apart.
    const bool waits =
        co_await TestSupport::turns_until([&] { return *ended || Pavona::Core::blocking_jobs() > held_jobs; });
    EXPECT_TRUE(waits);
    EXPECT_FALSE(*ended) << "the refresh ended while the blocking pool was held";
    // The one extra request is the feed; the tab page is asked for after the feed has been read.
    EXPECT_EQ(platform().requests().size(), asked + 1) << "more than the feed was asked for while the pool was held";
    // The refresh uses the fixture's pool and queue by reference, so the test lets it finish
    // before leaving the loop.
    held.release();
    EXPECT_TRUE(co_await TestSupport::turns_until([&] { return *ended; }));
  });
  std::vector<ChannelVideo> rows = stored({"aaaaaaaaaaa", "bbbbbbbbbbb"});
  ASSERT_EQ(rows.size(), 2u);
  if (rows[0].id != "aaaaaaaaaaa") std::swap(rows[0], rows[1]);
  EXPECT_EQ(rows[0].length_seconds, 205);
  EXPECT_EQ(rows[1].title, "Second");
}

// An entry that cannot be read ends the refresh with its error, the entries before it stored.
TEST_F(ChannelRefresh, AnUnreadableEntryFailsAfterTheEntriesBeforeIt) {
  std::string feed = kFeed;
  // 36 is the length of the removed element: 12 for the opening tag, 11 for the id and 13 for the
  // closing tag. The second entry is left without a video id.
  feed.replace(feed.find("<yt:videoId>bbbbbbbbbbb</yt:videoId>"), 36, "");
  serve(feed);
  EXPECT_THROW(fetch(kUcid), std::invalid_argument);
  EXPECT_EQ(stored({"aaaaaaaaaaa"}).size(), 1u);
}

// A control character an uploader typed into a title is read as U+FFFD; the channel keeps its
// videos.
TEST_F(ChannelRefresh, ReadsAFeedWithACharacterNoXmlMayHold) {
  std::string feed = kFeed;
  // The replaced text is 16 characters long, with "&amp;" counting as five. The space after \x0B
  // also ends the escape, which would otherwise take in any hex digits that follow.
  feed.replace(feed.find("First &amp; best"), 16, "First\x0B &amp; best");
  serve(feed);
  const PavonaChannel channel = fetch(kUcid);
  EXPECT_EQ(channel.author, "Some Channel");
  const std::vector<ChannelVideo> rows = stored({"aaaaaaaaaaa"});
  ASSERT_EQ(rows.size(), 1u);
  // EF BF BD is the UTF-8 form of U+FFFD, standing where the control character was.
  EXPECT_EQ(rows[0].title, "First\xEF\xBF\xBD & best");
}

TEST_F(ChannelRefresh, RefusesAFeedWithoutTitleAndEncodesTheChannelId) {
  serve(R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom"></feed>)");
  try {
    fetch("UC&hl=x y");
    ADD_FAILURE() << "no error";
  } catch (const Pavona::InfoException& e) {
    EXPECT_STREQ(e.what(), "Deleted or invalid channel");
  }
  ASSERT_EQ(platform().requests().size(), 1u);
  // An unencoded "&" would start a second query parameter. Here "&" becomes %26, "=" becomes %3D
  // and the space becomes "+". The single request shows that the tab page is not asked for once
  // the feed is refused.
  EXPECT_EQ(platform().requests()[0].target, "/feeds/videos.xml?channel_id=UC%26hl%3Dx+y");
}

// The platform's recorded refusals of a channel feed (a channel it no longer has) are read as
// a deleted channel, whatever page comes with them.
TEST_F(ChannelRefresh, ARecordedRefusalIsADeletedChannel) {
  const TestSupport::PlatformFixtures fixtures;
  int refusals = 0;
  for (const std::string& name : fixtures.cases()) {
    for (const TestSupport::PlatformExchange& exchange : fixtures.exchanges(name)) {
      if (exchange.request.path() != "/feeds/videos.xml" || exchange.response.status != 404) continue;
      ++refusals;
      serve(exchange.response.body, 404);
      try {
        fetch(kUcid);
        ADD_FAILURE() << name << ": no error";
      } catch (const Pavona::InfoException& e) {
        EXPECT_STREQ(e.what(), "Deleted or invalid channel") << name;
      }
    }
  }
  // With no refusal recorded the loop would check nothing, so the test reports a skip and not a
  // pass.
  if (refusals == 0) GTEST_SKIP() << "the recordings hold no refused channel feed";
}

TEST_F(ChannelRefresh, AStoredChannelIsFreshForTwoDays) {
  serve(kFeed);
  // Whole seconds: the table keeps microseconds.
  const Pavona::Time now = std::chrono::floor<std::chrono::seconds>(Pavona::current_time());
  Pavona::set_clock([now] { return now; });
  // The row is exactly 48 hours old by the fixed clock, which still counts as fresh. One second
  // more makes it stale, so the two reads pin the limit from both sides.
  const PavonaChannel old{kUcid, "Stored name", now - std::chrono::hours(48), false, std::nullopt};
  TestSupport::run([&]() -> Task<void> { co_await Pavona::Database::Channels::insert(pool(), old); });

  auto get = [&] {
    return TestSupport::run([&]() -> Task<PavonaChannel> {
      PavonaChannel channel = co_await Pavona::get_channel(platform_pool(), pool(), notices_, kUcid);
      co_return channel;
    });
  };
  EXPECT_EQ(get().author, "Stored name");
  EXPECT_TRUE(platform().requests().empty());

  Pavona::set_clock([now] { return now + std::chrono::seconds(1); });
  EXPECT_EQ(get().author, "Some Channel");
  EXPECT_EQ(platform().requests().size(), 2u);
  // The clock is set for the whole process, so the fixed time is taken away once the timed reads
  // are done.
  Pavona::set_clock({});
  // Reading the row directly shows that the refresh replaced the stored name, and did not just
  // return the new one.
  const std::optional<PavonaChannel> row = TestSupport::run([&]() -> Task<std::optional<PavonaChannel>> {
    std::optional<PavonaChannel> found = co_await Pavona::Database::Channels::select(pool(), kUcid);
    co_return found;
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(row->author, "Some Channel");
}

TEST_F(ChannelRefresh, ABatchKeepsTheChannelsThatCouldBeRead) {
  // An empty batch must come back empty.
  serve(kFeed);
  std::vector<std::string> done = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> ids = co_await Pavona::get_batch_channels(platform_pool(), pool(), notices_, {});
    co_return ids;
  });
  EXPECT_TRUE(done.empty());

  // Feeds of ids starting "UCbad" are not found.
  start_platform([](const Recorded& r) {
    if (r.method != "GET") return Reply{answer(kTabPage, "Content-Type: application/json\r\n")};
    if (r.target.find("UCbad") != std::string::npos) return Reply{answer("", {}, 404)};
    return Reply{answer(kFeed, "Content-Type: text/xml\r\n")};
  });
  std::vector<std::string> ids;
  ids.reserve(12);
  for (int i = 0; i < 12; ++i) ids.push_back("UCgood" + std::to_string(i));
  ids.push_back("UCbad");
  done = TestSupport::run([&]() -> Task<std::vector<std::string>> {
    std::vector<std::string> found = co_await Pavona::get_batch_channels(platform_pool(), pool(), notices_, ids);
    co_return found;
  });
  std::sort(done.begin(), done.end());
  // The refused id is last only until the sort, which would move "UCbad" before every "UCgood" id,
  // so it is removed first.
  ids.pop_back();
  // The batch's order is not part of the check. Sorting as text puts "UCgood10" before "UCgood2",
  // so both lists need the same sort.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(done, ids);
  // Drains the notices that the batch's refreshes left in the queue.
  notifications();
}

}  // namespace
