/*
 * Runs inbox passes on request files written straight into a temporary folder, without the host
 * process. A test puts numbered requests in the inbox, calls pass, and then looks at the opened
 * addresses, the favorites and the reply files. The number ties these together: it gives the id
 * inside the request and the name of both its files. Opened addresses pile up over all passes of
 * one test, so later counts include earlier ones.
 */
#include "app/library/browser_extension_inbox.hpp"

#include "app/library/favorites_store.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/browser_bridge_response.hpp"
#include "tests/app/library/library_test_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>

namespace Nimbrel::Library {
namespace {

namespace fs = std::filesystem;
using LibraryTest::readAll;
using LibraryTest::TempFolder;
using LibraryTest::writeAll;
using Orvel::Bridge::BrowserBridgeRequest;
using Orvel::Bridge::BrowserBridgeResponse;

// Gives a fixed id per number: 1 becomes 00000000-0000-4000-8000-000000000001. The text has 36
// characters and the array one more for the terminator, which holds for numbers from 0 up to
// twelve digits.
std::string uuid(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

class InboxTest : public testing::Test {
 protected:
  // Creates the inbox but not the replies folder, so a pass that answers has to make that folder
  // itself.
  InboxTest() : favorites_(folder_.path() / "favorites.json") { fs::create_directories(inbox()); }
  fs::path inbox() const { return folder_.path() / "BrowserBridge" / "Inbox"; }
  fs::path replies() const { return folder_.path() / "BrowserBridge" / "Replies"; }
  fs::path request(int n) const { return inbox() / (uuid(n) + ".json"); }
  // Takes the request by value and sets its version and id here, so the id inside agrees with the
  // file name. Tests that need a mismatch rename the file afterwards.
  void put(int n, BrowserBridgeRequest r) {
    r.version = 1;
    r.id = *Orvel::Bridge::UUID::parse(uuid(n));
    writeAll(request(n), r.toJSON());
  }
  void pass() {
    BrowserExtensionInbox::process(favorites_, folder_.path() / "BrowserBridge",
                                   [&](const std::string& url) { opened_.push_back(url); });
  }
  BrowserBridgeResponse reply(int n) const {
    return BrowserBridgeResponse::decode(readAll(replies() / (uuid(n) + ".json")));
  }
  BrowserBridgeRequest openVideo(std::optional<std::int64_t> start) {
    BrowserBridgeRequest r;
    r.action = "openVideo";
    r.videoID = "dQw4w9WgXcQ";
    r.startSeconds = start;
    return r;
  }

  // Declared before favorites_, because the store's path is built from this folder during
  // construction.
  TempFolder folder_;
  FavoritesStore favorites_;
  std::vector<std::string> opened_;
};

TEST_F(InboxTest, OpensVideosWithTheirStartAndAnswersBeforeDeleting) {
  put(1, openVideo(90));
  put(2, openVideo(0));
  pass();
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], "http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ&t=90");
  // A start of 0 leaves the t parameter out, while 90 above gives t=90.
  EXPECT_EQ(opened_[1], "http://127.0.0.1:38473/watch?v=dQw4w9WgXcQ");
  EXPECT_EQ(reply(1), BrowserBridgeResponse(*Orvel::Bridge::UUID::parse(uuid(1)), true, "Opened in Nimbrel."));
  EXPECT_FALSE(fs::exists(request(1)));
  struct stat info {};
  ASSERT_EQ(::stat(replies().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the folder and the reply are
  // open to their owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((replies() / (uuid(1) + ".json")).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A request that was answered before is removed without running again.
  put(1, openVideo(5));
  // The second request under id 1 differs in its start, 5 instead of 90, yet the existing reply
  // settles it: the count stays at two.
  pass();
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_FALSE(fs::exists(request(1)));
}

TEST_F(InboxTest, SynchronisesAPlaylistAndAnswersItsCount) {
  BrowserBridgeRequest r;
  r.action = "syncPlaylist";
  Orvel::Bridge::BrowserPlaylist p;
  p.accountKey = std::string(64, 'a');
  p.playlistID = "PLx";
  p.title = "Music";
  p.complete = true;
  p.capturedAt = 1'700'000'000;
  p.videos = {{"aaaaaaaaaaa", "A", "x"}, {"bbbbbbbbbbb", "B", "y"}};
  r.playlist = p;
  put(3, r);
  pass();
  EXPECT_EQ(reply(3).count, 2);
  EXPECT_TRUE(reply(3).ok);
  EXPECT_EQ(reply(3).message, "Playlist synced to Nimbrel.");
  // The synced playlist becomes the last folder and takes the playlist's title as its name.
  EXPECT_EQ(favorites_.folders().back().name, "Music");
}

TEST_F(InboxTest, RefusesWhatIsNotARegularRequestOfItsName) {
  const std::string target = (folder_.path() / "target.json").string();
  put(50, openVideo(std::nullopt));
  fs::rename(request(50), target);
  fs::create_symlink(target, request(1));
  // Opening a FIFO for reading normally blocks until a writer comes, so a pass that simply opened
  // every entry would hang here.
  ASSERT_EQ(::mkfifo(request(2).c_str(), 0600), 0);
  fs::create_directory(request(3));
  // One byte over the limit, so the size alone is enough to refuse it.
  writeAll(request(4), std::string(BrowserBridgeRequest::maximumBytes + 1, ' '));
  put(5, openVideo(std::nullopt));
  fs::rename(request(5), request(6));  // its id names another file
  BrowserBridgeRequest ping;
  ping.action = "ping";
  // This request is well formed and has the right name; it is refused for its action.
  put(7, ping);
  writeAll(inbox() / "notes.txt", "x");
  writeAll(inbox() / "not-a-uuid.json", "x");
  pass();
  EXPECT_TRUE(opened_.empty());
  // Number 5 is absent because its file now carries the name of 6, and the reply goes by the file
  // name.
  for (int n : {1, 2, 3, 4, 6, 7}) {
    EXPECT_FALSE(reply(n).ok) << n;
    EXPECT_EQ(reply(n).message, "Invalid request. Local data was not changed.") << n;
  }
  // symlink_status looks at the link itself. The link must be gone while the file it points to
  // survives, as the next check shows.
  EXPECT_FALSE(fs::exists(fs::symlink_status(request(1))));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::exists(inbox() / "notes.txt"));
  EXPECT_TRUE(fs::exists(inbox() / "not-a-uuid.json"));
}

// With 25 requests waiting, the first pass takes 20 and the second the remaining 5; what is over
// the limit stays in the inbox for later.
TEST_F(InboxTest, TakesTwentyAPassAndPrunesOldReplies) {
  for (int n = 1; n <= 25; ++n) put(n, openVideo(n));
  pass();
  EXPECT_EQ(opened_.size(), 20u);
  pass();
  EXPECT_EQ(opened_.size(), 25u);
  const auto age = [&](int n, long seconds) {
    const auto path = replies() / (uuid(n) + ".json");
    struct utimbuf times {};
    times.actime = times.modtime = ::time(nullptr) - seconds;
    ::utime(path.c_str(), &times);
  };
  // A day has 86,400 seconds: the first reply is one second past it. The second is 100 seconds
  // short, which leaves room for the time the test itself takes.
  age(1, 86'401);
  age(2, 86'300);
  pass();
  EXPECT_FALSE(fs::exists(replies() / (uuid(1) + ".json")));
  EXPECT_TRUE(fs::exists(replies() / (uuid(2) + ".json")));
}

TEST_F(InboxTest, MissingInboxDoesNothing) {
  fs::remove_all(inbox());
  fs::create_directories(replies());
  writeAll(replies() / "old.json", "{}");
  // Zeroed times date the reply to 1970, far beyond the age at which a pass prunes. That it
  // survives shows that a missing inbox ends the pass before the pruning.
  struct utimbuf times {};
  ::utime((replies() / "old.json").c_str(), &times);
  pass();
  EXPECT_TRUE(fs::exists(replies() / "old.json"));
}

}  // namespace
}  // namespace Nimbrel::Library
