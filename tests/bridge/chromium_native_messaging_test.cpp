// A real headless Chromium loads the test extension (extension/), which sends a ping and an
// "openVideo" request through native messaging to the host registered with `--install`,
// while this test plays the application that answers from its inbox.
#include "tests/bridge/host_world.hpp"
#include "tests/bridge/loopback_listener.hpp"

#include "lib/json/parse.hpp"
#include "tests/support/tree/tree_paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/json/value.hpp>

#include <thread>

namespace {

using namespace BridgeTest;

// The id of the "openVideo" request in upper case. The extension sends it in lower case, so
// finding the file under this name also checks the host's change of case.
const std::string kFileName = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427.json";

TEST(Chromium, TheTestExtensionPingsTheHostAndHandsOverAVideo) {
  HostWorld world(HostWorld::Options{.hostProgram = BRIDGE_TEST_HOST_PROGRAM, .withApplication = true});
  // Lies under the world's XDG_CONFIG_HOME and is also the browser's --user-data-dir, so the
  // manifest written by --install ends up in the profile that Chromium uses.
  const auto userData = world.folder() / "config/chromium";
  std::filesystem::create_directories(userData);
  Finished installed = world.run({"--install"}, world.inputFile(""));
  ASSERT_EQ(installed.exitStatus, 0) << installed.error;
  ASSERT_TRUE(std::filesystem::exists(userData / "NativeMessagingHosts/app.orvel.nimbrel.browser.json"));

  const auto extension = world.folder() / "extension";
  // Works on a copy, since config.json is written into the folder and differs in each run.
  std::filesystem::copy(TEST_EXTENSION_DIR, extension, std::filesystem::copy_options::recursive);
  // Must exist before the configuration is written, because its port is known only once it is
  // bound.
  LoopbackListener listener;
  writeFile(extension / "config.json",
            R"({"host":"app.orvel.nimbrel.browser","port":)" + std::to_string(listener.port()) +
                R"(,"messages":[)"
                R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","action":"ping"},)"
                R"({"version":1,"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427",)"
                R"("action":"openVideo","videoID":"dQw4w9WgXcQ","startSeconds":42}]})");

  // The application: answers the request once it is in the inbox.
  const auto request = world.handOff() / "Inbox" / kFileName;
  // Needs a thread of its own, as the main thread blocks in receivePost while the host waits for
  // this reply.
  std::thread application([&] {
    if (!waitForFile(request)) return;
    // The id is in lower case and "extra" is an added member; the reply expected below has the id
    // in upper case and no "extra".
    replaceFile(world.handOff() / "Replies" / kFileName, R"({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","ok":true,)"
                                                         R"("message":"Opened in Nimbrel.","extra":"dropped"})");
  });

  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  auto environment = world.environment();
  // Chromium starts helper processes; with a process group, stop() reaches those as well.
  ChildProcess chromium(
      {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + userData.string(),
       "--load-extension=" + extension.string(), "--disable-extensions-except=" + extension.string(), "about:blank"},
      environment, devnull, /*ownProcessGroup=*/true);
  std::optional<std::string> posted = listener.receivePost(std::chrono::seconds(90));
  // Joined before the first assertion that can leave the test, since destroying a joinable thread
  // terminates the program. The wait is bounded because waitForFile gives up after 30 s.
  application.join();
  Finished browser = chromium.stop();
  ::close(devnull);

  ASSERT_TRUE(posted) << "no answer from the extension; chromium said:\n" << browser.error;
  // Compares parsed values, so the order of members and the white space do not matter. The order
  // of the two replies does.
  EXPECT_EQ(Json::parse(*posted), Json::parse(R"([{"reply":{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","ok":true,)"
                                              R"("message":"Nimbrel is connected."}},)"
                                              R"({"reply":{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","ok":true,)"
                                              R"("message":"Opened in Nimbrel."}}])"))
      << *posted;
  EXPECT_EQ(world.waitForStart(), "started\n");
  // The request is still in the inbox after the reply, and its content keeps the lower-case id
  // although the file name is in upper case.
  EXPECT_EQ(Json::parse(readFile(request)),
            Json::parse(R"({"version":1,"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427",)"
                        R"("action":"openVideo","videoID":"dQw4w9WgXcQ","startSeconds":42})"));
}

}  // namespace
