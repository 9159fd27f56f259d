/*
 * Drives the host program end to end as a browser would: a request with its length in front goes
 * to standard input, and one framed JSON reply is expected on standard output. A ping is answered
 * without any files. Other requests are placed as a file in Inbox, the application is started, and
 * its answer is picked up from Replies under the same file name. Tests use `run` when the input is
 * ready beforehand, and `start` when they must act while the host is alive, to write a reply or
 * feed a pipe. The last two tests cover `--install`.
 */
#include "tests/bridge/host_world.hpp"

#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/native_messaging_frame.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

using namespace Orvel::Bridge;

namespace {

using namespace BridgeTest;

// Sent in lower case, while the host writes ids and file names in capitals. A comparison with
// `kFileName` or a reply therefore also shows that the id was parsed and written anew, not copied
// from the request.
const std::string kID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kFileName = "0F8FAD5B-D9CB-469F-A165-70867728950E.json";

// The failure without an id, for input refused before a valid request was read from it.
// `kFailureWithID` is for a request that was read and then could not be served.
const std::string kFailure = R"({"ok":false,"message":"Could not connect to Nimbrel or the request was invalid."})";
const std::string kFailureWithID = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                   R"("ok":false,"message":"Could not connect to Nimbrel or )"
                                   R"(the request was invalid."})";
const std::string kConnected =
    R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,"message":"Nimbrel is connected."})";

std::string ping() { return R"({"version":1,"id":")" + kID + R"(","action":"ping"})"; }

std::string openVideo() {
  return R"({"version":1,"id":")" + kID + R"(","action":"openVideo","videoID":"dQw4w9WgXcQ","startSeconds":42})";
}

// `capturedAt` is taken from the clock, ten seconds back, so two calls can give different bodies.
// A test that compares the body later must keep the string it sent.
std::string syncPlaylist() {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return R"({"version":1,"id":")" + kID +
         R"(","action":"syncPlaylist","playlist":{)"
         R"("accountKey":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
         R"("playlistID":"PLx","title":"Mix","complete":true,"capturedAt":)" +
         std::to_string(now.count() - 10) + R"(,"videos":[{"id":"dQw4w9WgXcQ","title":"Song","author":""}]}})";
}

std::string header(std::uint32_t length) { return NativeMessagingFrame::header(length); }

// The file offset belongs to the open file, which the host shares through its inherited
// descriptor, so after the run it tells how far the host read. This needs a regular file: a pipe
// has no offset.
std::size_t consumed(int fd) { return static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR)); }

// `wantConsumed` counts the four length bytes too. It is what tells a refusal before reading from
// one after the length or after the body, since the reply is the same for all three.
struct FrameCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  std::string wantReply;
  std::size_t wantConsumed;
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class HostFrames : public testing::TestWithParam<FrameCase> {};

// Nothing but a ping reaches the host in these cases, so nothing may touch the data root or
// the application; a legacy data folder shows that no migration ran either.
TEST_P(HostFrames, AnswersWithOneFrameAndTouchesNothing) {
  HostWorld world;
  writeFile(world.folder() / "data/Tessary/favorites.json", "[]");
  int input = world.inputFile(GetParam().input);

  Finished finished = world.run(GetParam().arguments, input);

  // A refused request also ends with status 0 and a silent standard error: the failure is told in
  // the reply frame alone.
  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(frameBody(finished.output), GetParam().wantReply);
  EXPECT_EQ(finished.error, "");
  EXPECT_EQ(consumed(input), GetParam().wantConsumed);
  EXPECT_EQ(listing(world.folder() / "data"), "Tessary");
  EXPECT_EQ(world.starts(), "");
}

// The ping body is 73 bytes, so a frame read whole consumes 77. A bad origin consumes 0, because
// arguments are judged before input is touched. A bad length consumes 4: zero, 8,388,609 and
// 0xFFFFFFFF are refused without reading any of the body that follows. `header(100)` with 73 bytes
// behind it reads all 77 and then meets the end of input. The two-byte string needs its explicit
// length, as its second byte is a NUL. Case names become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostFrames,
    testing::Values(
        FrameCase{"ping", {kAllowedOrigin}, frame(ping()), kConnected, 4 + ping().size()},
        FrameCase{"ping_from_the_other_origin",
                  {"chrome-extension://pcfkgmbhoanlejdidpnhkcagmfbloeji/", "--parent-window=0"},
                  frame(ping()),
                  kConnected,
                  4 + ping().size()},
        FrameCase{"no_origin", {}, frame(ping()), kFailure, 0},
        FrameCase{
            "unknown_origin", {"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"}, frame(ping()), kFailure, 0},
        FrameCase{"origin_without_slash",
                  {"chrome-extension://mnhpdgiacoekflbjhpmaobnkdgelcfji"},
                  frame(ping()),
                  kFailure,
                  0},
        FrameCase{"install_as_second_argument", {"chrome-extension://x/", "--install"}, frame(ping()), kFailure, 0},
        FrameCase{"zero_length", {kAllowedOrigin}, header(0) + ping(), kFailure, 4},
        FrameCase{"one_byte_over_the_largest",
                  {kAllowedOrigin},
                  header(8'388'609) + ping() + std::string(100, ' '),
                  kFailure,
                  4},
        FrameCase{"largest_length_field", {kAllowedOrigin}, header(0xFFFFFFFF) + ping(), kFailure, 4},
        FrameCase{"two_bytes_of_length", {kAllowedOrigin}, std::string("\x10\x00", 2), kFailure, 2},
        FrameCase{"no_input", {kAllowedOrigin}, "", kFailure, 0},
        FrameCase{"body_cut_short", {kAllowedOrigin}, header(100) + ping(), kFailure, 4 + ping().size()},
        FrameCase{"body_not_json", {kAllowedOrigin}, frame("ping"), kFailure, 8},
        FrameCase{"request_breaks_a_rule",
                  {kAllowedOrigin},
                  frame(R"({"version":2,"id":")" + kID + R"(","action":"ping"})"),
                  kFailure,
                  4 + ping().size()},
        FrameCase{
            "frame_followed_by_more", {kAllowedOrigin}, frame(ping()) + frame(ping()), kConnected, 4 + ping().size()}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// The ping fails here although it needs no files, so the installation is checked for every action.
// The id in the reply shows that the check comes after the request is read, and the absent data
// folder that it comes before anything is created.
TEST(Host, OutsideAnInstallationAnswersEvenAPingWithTheFailureAndItsID) {
  HostWorld world(HostWorld::Options{.hostProgram = {}, .withApplication = false});
  for (const std::string& body : {ping(), openVideo()}) {
    Finished finished = world.run({kAllowedOrigin}, world.inputFile(frame(body)));
    EXPECT_EQ(frameBody(finished.output), kFailureWithID) << body;
  }
  EXPECT_FALSE(std::filesystem::exists(world.folder() / "data"));
}

// `body` is a function, so the request is built when the test runs and a playlist's capture time
// is still fresh then. `wantStart` is the line the application's start leaves behind, with its
// arguments.
struct PlaceCase {
  const char* name;
  std::string (*body)();
  const char* wantStart;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class HostPlaces : public testing::TestWithParam<PlaceCase> {};

// The application answers 1.5 s after the request is placed, first with a reply that is
// still broken, then with a complete one carrying a key the reply record does not know.
TEST_P(HostPlaces, TheRequestInTheInboxAndRelaysTheApplicationsReply) {
  HostWorld world;
  // Built once and kept, because the file in Inbox is compared with it twice and a second
  // `syncPlaylist()` could carry a later time.
  const std::string body = GetParam().body();
  auto host = world.start({kAllowedOrigin}, world.inputFile(frame(body)));

  const auto request = world.handOff() / "Inbox" / kFileName;
  // The host runs beside the test, so nothing below holds until the file is there; the folder
  // checks would throw on a missing path.
  ASSERT_TRUE(waitForFile(request));
  EXPECT_EQ(readFile(request), body);
  EXPECT_EQ(permissions(request), 0600);
  // Replies is checked before the test writes into it, so it must be the host that made it, closed
  // to other users like the rest.
  for (const auto& folder :
       {world.dataRoot(), world.handOff(), world.handOff() / "Inbox", world.handOff() / "Replies"}) {
    EXPECT_EQ(permissions(folder), 0700) << folder;
  }
  const auto reply = world.handOff() / "Replies" / kFileName;
  // This text breaks off inside `true`. The host has to take it as not ready and look again,
  // instead of failing or passing it on.
  replaceFile(reply, R"({"id":")" + kID + R"(","ok":tr)");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  replaceFile(reply, R"({"id":")" + kID + R"(","ok":true,"message":"Opened in Nimbrel.","count":1,"extra":"x"})");

  Finished finished = host->finish();
  EXPECT_EQ(finished.exitStatus, 0);
  // The reply is rebuilt, not copied: the id turns to capitals, `count` stays and `extra` is
  // dropped.
  EXPECT_EQ(frameBody(finished.output), R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                                        R"("ok":true,"message":"Opened in Nimbrel.","count":1})");
  // The application is a process of its own and may leave its line later than the host's reply, so
  // an expected start is waited for.
  EXPECT_EQ(*GetParam().wantStart == '\0' ? world.starts() : world.waitForStart(), GetParam().wantStart);
  // The request stays in Inbox unchanged after the reply; the host does not clear it away.
  EXPECT_EQ(readFile(request), body);
  EXPECT_EQ(listing(world.handOff() / "Inbox"), kFileName);
}

INSTANTIATE_TEST_SUITE_P(Table, HostPlaces,
                         testing::Values(PlaceCase{"open_video_activates", openVideo, "started\n"},
                                         PlaceCase{"sync_playlist_in_the_background", syncPlaylist,
                                                   "started --background\n"}),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// The reply is there before the host starts. It must be looked for before placing the request, or
// a retry would make the application act twice.
TEST(Host, ARepeatedRequestIsAnsweredFromItsReplyAlone) {
  HostWorld world;
  writeFile(world.handOff() / "Replies" / kFileName,
            R"({"id":")" + kID + R"(","ok":false,"message":"Invalid request."})");

  Finished finished = world.run({kAllowedOrigin}, world.inputFile(frame(openVideo())));

  EXPECT_EQ(frameBody(finished.output),
            R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":false,"message":"Invalid request."})");
  // `listing` gives "" for an empty folder and for a missing one, so this says only that no
  // request was placed.
  EXPECT_EQ(listing(world.handOff() / "Inbox"), "");
  EXPECT_EQ(world.starts(), "");
}

// The only reply lies in the old folder, so getting it back proves that the move happens before
// replies are looked up. It has no id, and none is added.
TEST(Host, UsesTheDataRootRuleAndMovesALegacyFolder) {
  HostWorld world;
  writeFile(world.folder() / "data/Tessary/favorites.json", "[]");
  writeFile(world.folder() / "data/Tessary/BrowserBridge/Replies" / kFileName,
            R"({"ok":true,"message":"From before."})");

  Finished finished = world.run({kAllowedOrigin}, world.inputFile(frame(openVideo())));

  EXPECT_EQ(frameBody(finished.output), R"({"ok":true,"message":"From before."})");
  // Just one name is left: the old folder was moved, not copied.
  EXPECT_EQ(listing(world.folder() / "data"), "Nimbrel");
  EXPECT_EQ(listing(world.dataRoot()), "BrowserBridge favorites.json");
}

TEST(Host, AnApplicationThatCannotBeStartedFailsTheRequestAfterPlacingIt) {
  HostWorld world(HostWorld::Options{.hostProgram = {}, .withApplication = false});
  writeFile(world.application(), "neither a program nor a script");
  // With the execute bits set, the start fails on the file's content and not on its permissions.
  std::filesystem::permissions(world.application(), std::filesystem::perms(0755));

  Finished finished = world.run({kAllowedOrigin}, world.inputFile(frame(openVideo())));

  EXPECT_EQ(frameBody(finished.output), kFailureWithID);
  // The request is placed before the start is tried and is not taken back when that fails, so the
  // application can still find it later.
  EXPECT_EQ(readFile(world.handOff() / "Inbox" / kFileName), openVideo());
}

// No reply within the wait for it (about 20 seconds in the program, one here).
TEST(Host, WithoutAReplyTimesOutAndLeavesTheRequestInTheInbox) {
  HostWorld world;
  world.setTestSetting("NIMBREL_TEST_BRIDGE_REPLY_WAIT", "1");

  Finished finished = world.run({kAllowedOrigin}, world.inputFile(frame(openVideo())));

  EXPECT_EQ(frameBody(finished.output),
            R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":false,"message":"Nimbrel has )"
            R"(not confirmed this request yet. Open the App and retry. Existing data is )"
            R"(preserved."})");
  EXPECT_EQ(readFile(world.handOff() / "Inbox" / kFileName), openVideo());
  EXPECT_EQ(world.waitForStart(), "started\n");
}

// A browser that starts the host and then sends nothing, keeping the pipe open: the host
// gives up once its input deadline passes (10 seconds in the program, one here).
TEST(Host, InputThatStopsWithThePipeOpenEndsInTheFailure) {
  HostWorld world;
  world.setTestSetting("NIMBREL_TEST_BRIDGE_INPUT_WAIT", "1");
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // Half of the four length bytes. The test keeps the write end open, so the host sees neither
  // more data nor an end of input, and only its deadline can finish the run.
  ASSERT_EQ(::write(pipeFds[1], "\x10\x00", 2), 2);

  Finished finished = world.run({kAllowedOrigin}, pipeFds[0]);

  EXPECT_EQ(frameBody(finished.output), kFailure);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Spaces after a JSON value are allowed, so the padded ping is still a valid request at exactly
// the size limit.
TEST(Host, ABodyOfTheLargestSizeIsReadThroughAPipe) {
  HostWorld world;
  std::string body = ping();
  body.resize(BrowserBridgeRequest::maximumBytes, ' ');
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  // The host must be running before the writes begin: the body is far larger than a pipe holds,
  // and with no reader `write` would block forever.
  auto host = world.start({kAllowedOrigin}, pipeFds[0]);
  ::close(pipeFds[0]);
  // Written in pieces of odd sizes, so the host sees short reads.
  std::string input = frame(body);
  for (std::size_t at = 0; at < input.size();) {
    std::size_t piece = std::min<std::size_t>(input.size() - at, 7919);
    ssize_t n = ::write(pipeFds[1], input.data() + at, piece);
    ASSERT_GT(n, 0);
    // `write` may take less than the piece offered, so the position moves by what was really
    // written.
    at += static_cast<std::size_t>(n);
  }
  ::close(pipeFds[1]);
  EXPECT_EQ(frameBody(host->finish().output), kConnected);
}

TEST(HostInstall, RegistersTheInstalledHostForTheUser) {
  HostWorld world;
  // Chromium is registered only where its folder already exists, so the test makes one. The other
  // three folders in the listing below are made by the host.
  std::filesystem::create_directories(world.folder() / "config/chromium");

  Finished finished = world.run({"--install"}, world.inputFile(""));

  EXPECT_EQ(finished.exitStatus, 0);
  EXPECT_EQ(finished.output,
            "Nimbrel browser connection registered for Chrome, Edge, Zelto, and installed "
            "Chromium browsers.\n");
  EXPECT_EQ(finished.error, "");
  // Sorted by byte value, which puts the capital Z before the small letters.
  EXPECT_EQ(listing(world.folder() / "config"), "Zelto chromium google-chrome microsoft-edge");
  std::string manifest =
      readFile(world.folder() / "config/chromium/NativeMessagingHosts/app.orvel.nimbrel.browser.json");
  std::string path;
  // The manifest's JSON writes each slash as `\/`, so `/tmp/host` is searched for as
  // `\/tmp\/host`.
  for (char c : world.host().string()) path += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_NE(manifest.find("\"path\":\"" + path + "\""), std::string::npos) << manifest;
}

TEST(HostInstall, AFailureIsOneLineOnStandardErrorAndStatusOne) {
  HostWorld world;
  // `remove` deletes only an empty folder. The file put in its place makes it impossible to create
  // any browser folder below it.
  std::filesystem::remove(world.folder() / "config");
  writeFile(world.folder() / "config", "a file where the folder belongs");

  Finished finished = world.run({"--install", "ignored"}, world.inputFile(""));

  EXPECT_EQ(finished.exitStatus, 1);
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(finished.error.rfind("Could not register the browser connection: ", 0), 0u) << finished.error;
  // One newline in all, and the next check finds it at the end, so the message is exactly one
  // line.
  EXPECT_EQ(std::count(finished.error.begin(), finished.error.end(), '\n'), 1);
  EXPECT_EQ(finished.error.back(), '\n');
}

}  // namespace
