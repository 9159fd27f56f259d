// The browser hand-off end to end: the real native-messaging host places a browser's request
// in the inbox and waits; one inbox pass of the application carries it out and answers; the
// host relays the answer to the browser in its frame.
#include "app/library/browser_extension_inbox.hpp"
#include "app/library/favorites_store.hpp"

#include "tests/bridge/host_world.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Nimbrel::Library {
namespace {

using namespace BridgeTest;

// The request carries the id in lower case, while the expected file name and the id in both wanted
// replies are in upper case, so the test also covers this change of spelling.
const std::string kID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kFileName = "0F8FAD5B-D9CB-469F-A165-70867728950E.json";

std::string openVideo() {
  return R"({"version":1,"id":")" + kID + R"(","action":"openVideo","videoID":"dQw4w9WgXcQ","startSeconds":42})";
}

std::string syncPlaylist() {
  // The capture time follows the clock, ten seconds back, so the playlist's age is the same
  // whenever the test runs. The repeated request may therefore carry a later capture time under
  // the same id.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return R"({"version":1,"id":")" + kID +
         R"(","action":"syncPlaylist","playlist":{)"
         R"("accountKey":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
         R"("playlistID":"PLx","title":"Mix","complete":true,"capturedAt":)" +
         std::to_string(now.count() - 10) + R"(,"videos":[{"id":"dQw4w9WgXcQ","title":"Song","author":"Rick"}]}})";
}

// body is a function rather than a text, so the request is built anew at the moment it is sent.
// wantFolders is the number of folders added, not the total.
struct HandOffCase {
  const char* name;
  std::string (*body)();
  std::string wantReply;
  std::vector<std::string> wantOpened;
  std::size_t wantFolders;
};

class InboxWithHost : public testing::TestWithParam<HandOffCase> {};

TEST_P(InboxWithHost, OnePassAnswersTheBrowserThroughTheHost) {
  HostWorld world;
  FavoritesStore favorites(world.dataRoot() / "favorites.json");
  ASSERT_TRUE(favorites.isLoaded());
  // Later counts are compared with this starting value, so the test does not depend on which
  // folders a new store begins with.
  const std::size_t foldersBefore = favorites.folders().size();
  auto host = world.start({kAllowedOrigin}, world.inputFile(frame(GetParam().body())));
  // A pass takes what lies in the inbox at that moment; without this wait it could run before the
  // host has written the request.
  ASSERT_TRUE(waitForFile(world.handOff() / "Inbox" / kFileName));

  std::vector<std::string> opened;
  BrowserExtensionInbox::process(favorites, world.handOff(), [&](const std::string& url) { opened.push_back(url); });

  // finish comes after the pass because the host waits for the reply that the pass writes.
  const Finished finished = host->finish();
  EXPECT_EQ(finished.exitStatus, 0) << finished.error;
  EXPECT_EQ(frameBody(finished.output), GetParam().wantReply);
  EXPECT_EQ(opened, GetParam().wantOpened);
  EXPECT_EQ(favorites.folders().size(), foldersBefore + GetParam().wantFolders);
  EXPECT_FALSE(std::filesystem::exists(world.handOff() / "Inbox" / kFileName));
  // The repeated request below depends on this reply still being there.
  EXPECT_TRUE(std::filesystem::exists(world.handOff() / "Replies" / kFileName));

  // The browser asks again with the same id: the host answers from the reply alone, and the
  // application carries nothing out twice.
  const Finished repeated = world.run({kAllowedOrigin}, world.inputFile(frame(GetParam().body())));
  EXPECT_EQ(frameBody(repeated.output), GetParam().wantReply);
  // The callback adds to the same list, so a second opening would show as an extra entry.
  BrowserExtensionInbox::process(favorites, world.handOff(), [&](const std::string& url) { opened.push_back(url); });
  EXPECT_EQ(opened, GetParam().wantOpened);
  EXPECT_EQ(favorites.folders().size(), foldersBefore + GetParam().wantFolders);
}

// startSeconds 42 comes back as t=42 in the opened address and adds no folder; the playlist with
// one video answers count 1, opens nothing and adds one folder.
INSTANTIATE_TEST_SUITE_P(Actions, InboxWithHost,
                         testing::Values(HandOffCase{"open_video",
                                                     openVideo,
                                                     R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,)"
                                                     R"("message":"Opened in Nimbrel."})",
                                                     {"http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ&t=42"},
                                                     0},
                                         HandOffCase{"sync_playlist",
                                                     syncPlaylist,
                                                     R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,)"
                                                     R"("message":"Playlist synced to Nimbrel.","count":1})",
                                                     {},
                                                     1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Nimbrel::Library
