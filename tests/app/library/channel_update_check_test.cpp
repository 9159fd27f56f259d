// The channel update check against a real HTTP server on the loopback interface, read through
// the application's JSON client; the desktop's notification service is a stand-in that records
// what it is asked to show.
#include "app/library/channel_notifications.hpp"

#include "app/api/video_api.hpp"
#include "tests/app/library/library_test_folder.hpp"
#include "tests/app/loopback_server.hpp"
#include "tests/app/run_task.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <map>

namespace Nimbrel::Library {
namespace {

using namespace std::chrono_literals;
using NimbrelTest::LoopbackServer;

// Answers without suspending and keeps the requests in the order they arrive. With the default
// status the store may post without asking first.
class RecordingCenter : public SystemNotificationCenter {
 public:
  Platform::Task<NotificationAuthorization> authorizationStatus() override { co_return status; }
  Platform::Task<bool> requestAuthorization() override {
    ++requests;
    // The answer also becomes the status, as on a real desktop, so a later look at the status
    // agrees with what the user chose.
    status = answer ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
    co_return answer;
  }
  Platform::Task<void> add(SystemNotificationRequest request) override {
    posted.push_back(request);
    co_return;
  }

  NotificationAuthorization status = NotificationAuthorization::authorized;
  bool answer = true;
  int requests = 0;
  std::vector<SystemNotificationRequest> posted;
};

// The prefix keeps ids of different channels apart: "c0v" and 7 give "c0v7_______", 11 characters
// long.
std::string videoID(const std::string& prefix, std::size_t n) {
  std::string id = prefix + std::to_string(n);
  id.resize(11, '_');
  return id;
}

// Holds one server, one client and one file path for a test. Several stores can be opened on that
// path in turn, which stands for restarting the application.
class UpdateCheck : public testing::Test {
 protected:
  UpdateCheck() {
    VideoAPI::ClientOptions options;
    // The server's address is known once it has been constructed, so the client is built in the
    // constructor's body.
    options.base = *Platform::Url::parse(server_.url());
    client_ = std::make_unique<VideoAPI::Client>(options);
  }

  // The channel answers `videos` (id and title) under `author`; an empty author answers 500.
  void serve(const std::string& channel, const std::string& author, const std::vector<std::string>& videos) {
    // The handler runs after this function has returned, so it captures copies. Calling serve
    // again for a channel sets the answer for the next round.
    server_.handle("/api/v1/channels/" + channel, [=](const LoopbackServer::Request&) {
      LoopbackServer::Reply reply;
      if (author.empty()) {
        reply.status = 500;
        return reply;
      }
      boost::json::array list;
      // Each video is one second older than the one before it, so the list runs from newest to
      // oldest and the first video has exactly this time.
      std::int64_t published = 1'700'000'000;
      for (const auto& id : videos) {
        list.push_back(
            {{"videoId", id}, {"title", "Title " + id}, {"published", published--}, {"publishedText", "1 hour ago"}});
      }
      reply.body = boost::json::serialize(
          boost::json::object{{"author", author}, {"authorId", channel}, {"latestVideos", std::move(list)}});
      return reply;
    });
  }

  std::unique_ptr<ChannelNotificationStore> store(const std::shared_ptr<RecordingCenter>& center) {
    // A plain pointer is enough because the fixture owns the client and outlives the stores made
    // in its tests.
    const VideoAPI::Client* client = client_.get();
    return std::make_unique<ChannelNotificationStore>(
        path_, center, [client](const std::string& id, const Platform::Cancellation& cancellation) {
          return client->fetch<NativeChannel>("api/v1/channels/" + id, {}, AppLanguage::english, cancellation);
        });
  }

  // Runs one whole check and returns when it is over. The default interval of zero keeps a recent
  // check from suppressing this one, and the pause between channels is zero as well.
  static void check(ChannelNotificationStore& store, const std::vector<std::string>& channels,
                    std::chrono::seconds interval = 0s) {
    std::vector<ChannelSubscription> subscriptions;
    subscriptions.reserve(channels.size());
    for (const auto& id : channels) subscriptions.push_back({id, id, std::nullopt, 0});
    NimbrelTest::runTask<bool>([&](const Platform::Cancellation& cancellation) {
      // The coroutine takes everything as parameters and captures nothing: captures would live in
      // the temporary lambda, which is gone once the call returns, while the coroutine may still
      // be suspended.
      return [](ChannelNotificationStore& s, std::vector<ChannelSubscription> list, std::chrono::seconds gap,
                const Platform::Cancellation& c) -> Platform::Task<bool> {
        co_await s.checkForUpdates(std::move(list), gap, true, 0ms, c);
        co_return true;
      }(store, subscriptions, interval, cancellation);
    });
    EXPECT_FALSE(store.isChecking());
  }

  LibraryTest::TempFolder folder_;
  // Initialised from folder_, so it has to be declared after it.
  std::filesystem::path path_ = folder_.path() / "channel-notifications.json";
  LoopbackServer server_;
  std::unique_ptr<VideoAPI::Client> client_;
};

TEST_F(UpdateCheck, TheFirstRunRecordsAndTheSecondNotifies) {
  auto center = std::make_shared<RecordingCenter>();
  auto notifications = store(center);
  serve("UCa", "Alice", {"aaaaaaaaaa1", "aaaaaaaaaa2"});
  serve("UCb", "", {});
  // UCa answers for the first time, so its two videos are recorded without a notification;
  // otherwise a new subscription would announce old videos. UCb fails with 500 and gets no entry,
  // but the round still counts as a check.
  check(*notifications, {"UCa", "UCb"});
  EXPECT_TRUE(notifications->notifications().empty());
  EXPECT_EQ(notifications->knownVideoIDsByChannel(), (KnownVideoIDs{{"UCa", {"aaaaaaaaaa1", "aaaaaaaaaa2"}}}));
  ASSERT_TRUE(notifications->lastCheckedAt());
  EXPECT_TRUE(center->posted.empty());
  EXPECT_EQ(server_.requests().back().query, "hl=en-US");

  // UCa now lists one video that its entry lacks, and that one is announced. UCb answers for the
  // first time, so its video is only recorded, although this is the second round.
  serve("UCa", "Alice", {"aaaaaaaaaa3", "aaaaaaaaaa1", "aaaaaaaaaa2"});
  serve("UCb", "Bob", {"bbbbbbbbbb1"});
  check(*notifications, {"UCa", "UCb"});
  ASSERT_EQ(notifications->notifications().size(), 1u);
  const auto& made = notifications->notifications()[0];
  EXPECT_EQ(made.id, "UCa:aaaaaaaaaa3");
  EXPECT_EQ(made.channelName, "Alice");
  EXPECT_EQ(made.videoTitle, "Title aaaaaaaaaa3");
  // The new video is first in the list, so it has the starting time of serve, converted from Unix
  // time to the store's own scale.
  EXPECT_EQ(made.publishedAt, dateFromUnix(1'700'000'000));
  EXPECT_EQ(made.publishedText, "1 hour ago");
  EXPECT_FALSE(made.isRead);
  ASSERT_EQ(center->posted.size(), 1u);
  EXPECT_EQ(center->posted[0].identifier, "channel-update-UCa:aaaaaaaaaa3");
  EXPECT_EQ(center->posted[0].title, "Alice");
  EXPECT_EQ(center->posted[0].body, "Title aaaaaaaaaa3");
  EXPECT_EQ(center->posted[0].videoID, "aaaaaaaaaa3");
  EXPECT_EQ(notifications->knownVideoIDsByChannel().at("UCb"), std::vector<std::string>{"bbbbbbbbbb1"});
  // What the file holds is what the store shows.
  ChannelNotificationStore reread(path_, center);
  EXPECT_EQ(reread.notifications(), notifications->notifications());

  // Within the interval, with the same channels, a check asks nothing; a new subscription, and
  // the first check of another store's life, do.
  const std::size_t asked = server_.requests().size();
  check(*notifications, {"UCa", "UCb"}, 900s);
  EXPECT_EQ(server_.requests().size(), asked);
  auto again = store(center);
  check(*again, {"UCa", "UCb"}, 900s);
  // The new store reads the time of the last check from the file, yet it asks both channels again:
  // two more requests.
  EXPECT_EQ(server_.requests().size(), asked + 2);
  serve("UCc", "Carol", {});
  check(*again, {"UCa", "UCb", "UCc"}, 900s);
  // The added channel makes the whole list due, not just itself: three requests on top of the two
  // before.
  EXPECT_EQ(server_.requests().size(), asked + 5);
  // Unsubscribing drops the channel's entry; the stored notifications stay.
  check(*again, {"UCb"}, 900s);
  EXPECT_EQ(again->knownVideoIDsByChannel().count("UCa"), 0u);
  EXPECT_EQ(again->notifications().size(), 1u);
  // None of the later rounds brought a new video, so nothing more was posted.
  EXPECT_EQ(center->posted.size(), 1u);
}

TEST_F(UpdateCheck, KeepsTheNewestTwoHundredAndPostsEveryNewVideo) {
  KnownVideoIDs known;
  std::vector<std::string> channels;
  for (std::size_t c = 0; c < 9; ++c) {
    const std::string channel = "UC" + std::to_string(c);
    channels.push_back(channel);
    // An empty entry says that the channel has been seen before, so all its videos count as new.
    // Without the entry this would be a first look that records and announces nothing.
    known[channel] = {};
    std::vector<std::string> videos;
    // 31 listed: the check looks at the newest 30.
    for (std::size_t v = 0; v < 31; ++v) videos.push_back(videoID("c" + std::to_string(c) + "v", v));
    serve(channel, "Channel " + channel, videos);
  }
  ChannelNotificationsDocument document{{}, known, std::nullopt};
  // Written before the store is made, because the constructor reads the file.
  LibraryTest::writeAll(path_, boost::json::serialize(ChannelNotificationsJSON::encode(document)));
  auto center = std::make_shared<RecordingCenter>();
  auto notifications = store(center);
  ASSERT_TRUE(notifications->isLoaded());
  check(*notifications, channels);
  EXPECT_EQ(notifications->notifications().size(), 200u);
  // Nine channels with 30 new videos each make 270. The limit of 200 applies to the stored list,
  // not to what is shown on the desktop.
  EXPECT_EQ(center->posted.size(), 270u);
  for (const auto& [channel, ids] : notifications->knownVideoIDsByChannel()) {
    EXPECT_EQ(ids.size(), 30u) << channel;
  }
  std::map<std::string, Date> detected;
  for (const auto& n : notifications->notifications()) {
    // emplace keeps an existing entry, so each record is compared with the first one seen for its
    // channel: all records of a channel share one detection time.
    const auto [at, inserted] = detected.emplace(n.channelID, n.detectedAt);
    EXPECT_EQ(at->second, n.detectedAt);
  }
}

// `keep` is held in the coroutine's frame, so the cancellation stays alive for the whole check,
// which takes it by reference.
Platform::Task<void> checkTwoChannelsAnHourApart(ChannelNotificationStore& store,
                                                 std::shared_ptr<Platform::Cancellation> keep, bool* finished) {
  std::vector<ChannelSubscription> subscriptions{{"UCa", "A", std::nullopt, 0}, {"UCb", "B", std::nullopt, 0}};
  // The pause of one hour before the second channel means the test can only finish soon if the
  // cancellation cuts that wait short.
  co_await store.checkForUpdates(std::move(subscriptions), std::chrono::seconds(0), true, 1h, *keep);
  *finished = true;
}

// The task is cancelled while the first channel is being fetched: the wait before the second
// ends the round, and what the first answered is saved as usual.
TEST_F(UpdateCheck, ACancelledWaitSavesTheChannelsFetchedSoFar) {
  serve("UCa", "Alice", {"aaaaaaaaaa1"});
  serve("UCb", "Bob", {"bbbbbbbbbb1"});
  const VideoAPI::Client* client = client_.get();
  Platform::TaskHandle* running = nullptr;
  // The fetch cancels the check's task and reads the channel with a cancellation of its own,
  // so that only the wait after it sees the cancellation.
  Platform::Cancellation never;
  // The callback refers to `running` and `never`, so both are declared before the store that keeps
  // it and are destroyed after it.
  ChannelNotificationStore::FetchChannel fetchIgnoringCancellation =
      [client, &running, &never](const std::string& id, const Platform::Cancellation&) {
        running->cancel();
        return client->fetch<NativeChannel>("api/v1/channels/" + id, {}, AppLanguage::english, never);
      };
  ChannelNotificationStore store(path_, std::make_shared<RecordingCenter>(), fetchIgnoringCancellation);
  bool done = false;
  Platform::TaskGroup group;
  Platform::TaskHandle handle = group.spawn([&](std::shared_ptr<Platform::Cancellation> c) {
    return checkTwoChannelsAnHourApart(store, std::move(c), &done);
  });
  // The callback follows this pointer when the first channel is fetched, so it has to be set by
  // then.
  running = &handle;
  Platform::iterateMainLoopUntil([&] { return done; });
  EXPECT_FALSE(store.isChecking());
  // UCb is missing and the server saw a single request, so the round ended in the wait and not
  // after a second fetch. The time of the check is saved all the same.
  EXPECT_EQ(store.knownVideoIDsByChannel(), (KnownVideoIDs{{"UCa", {"aaaaaaaaaa1"}}}));
  EXPECT_TRUE(store.lastCheckedAt());
  EXPECT_EQ(server_.requests().size(), 1u);
}

struct RefusedCase {
  std::string label;
  std::string author;
  std::vector<std::string> videos;
};

class RefusedCheck : public UpdateCheck, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCheck, AnInvalidNewRecordDropsTheWholeCheck) {
  // The empty entry for UCa makes its videos new, so the check has to build records from them; on
  // a first look none would be made.
  ChannelNotificationsDocument document{{}, {{"UCa", {}}}, std::nullopt};
  LibraryTest::writeAll(path_, boost::json::serialize(ChannelNotificationsJSON::encode(document)));
  const std::string before = LibraryTest::readAll(path_);
  auto center = std::make_shared<RecordingCenter>();
  auto notifications = store(center);
  serve("UCa", GetParam().author, GetParam().videos);
  check(*notifications, {"UCa"});
  // The new records are refused as one save: no list, no check time and no byte of the file
  // changes. Nothing is posted either, so the desktop does not announce a video that the store
  // does not hold.
  EXPECT_EQ(notifications->errorMessage(), "频道通知保存失败，此次更改未生效。");
  EXPECT_TRUE(notifications->notifications().empty());
  EXPECT_EQ(notifications->lastCheckedAt(), std::nullopt);
  EXPECT_EQ(LibraryTest::readAll(path_), before);
  EXPECT_TRUE(center->posted.empty());
}

// The repeated video gives two records with the id "UCa:aaaaaaaaaa1", the blank author gives a
// blank channel name, and the last id has 10 characters instead of 11.
INSTANTIATE_TEST_SUITE_P(Records, RefusedCheck,
                         testing::Values(RefusedCase{"sameVideoTwice", "A", {"aaaaaaaaaa1", "aaaaaaaaaa1"}},
                                         RefusedCase{"blankAuthor", " ", {"aaaaaaaaaa1"}},
                                         RefusedCase{"shortVideoID", "A", {"aaaaaaaaaa"}}),
                         [](const auto& info) { return info.param.label; });

TEST_F(UpdateCheck, PostsOnlyWithPermission) {
  ChannelNotificationsDocument document{{}, {{"UCa", {}}}, std::nullopt};
  // Each pair is the status before the check and the answer the user would give. The answer
  // matters only where the status is notDetermined, because the others are not asked.
  const std::vector<std::pair<NotificationAuthorization, bool>> cases{{NotificationAuthorization::notDetermined, true},
                                                                      {NotificationAuthorization::notDetermined, false},
                                                                      {NotificationAuthorization::denied, true},
                                                                      {NotificationAuthorization::provisional, true},
                                                                      {NotificationAuthorization::ephemeral, true}};
  serve("UCa", "A", {"aaaaaaaaaa1"});
  for (const auto& [status, answer] : cases) {
    // Resets the file for each case. Otherwise the video would be known from the case before and
    // would no longer be new.
    LibraryTest::writeAll(path_, boost::json::serialize(ChannelNotificationsJSON::encode(document)));
    auto center = std::make_shared<RecordingCenter>();
    center->status = status;
    center->answer = answer;
    auto notifications = store(center);
    check(*notifications, {"UCa"});
    // The record is stored whatever the permission; permission decides only about the desktop.
    EXPECT_EQ(notifications->notifications().size(), 1u);
    const bool posts = status == NotificationAuthorization::provisional ||
                       (status == NotificationAuthorization::notDetermined && answer);
    EXPECT_EQ(center->posted.size(), posts ? 1u : 0u) << static_cast<int>(status) << answer;
    // A user who has already refused is not asked again, and a provisional permission is used as
    // it is.
    EXPECT_EQ(center->requests, status == NotificationAuthorization::notDetermined ? 1 : 0);
  }
}

}  // namespace
}  // namespace Nimbrel::Library
