// Runs under dbus-run-session: a real session bus for the host's signal.
#include "tests/bridge/host_world.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace BridgeTest;

const std::string kID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kFileName = "0F8FAD5B-D9CB-469F-A165-70867728950E.json";
const std::string kReply = R"({"ok":true,"message":"Opened in Nimbrel."})";

std::string openVideo() {
  return R"({"version":1,"id":")" + kID + R"(","action":"openVideo","videoID":"dQw4w9WgXcQ"})";
}

// Listens on the session bus for the host's signal.
class SignalWatch {
 public:
  // Subscribes at once, so a watch must be built before the host runs or the signal is missed.
  // Without a bus the object stays unconnected, which tests check through `connected()`. The
  // subscription holds `this`, so the watch must stay at its address until the destructor ends it.
  SignalWatch() {
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection_ == nullptr) return;
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "app.orvel.nimbrel.browser", "request", "/app/orvel/nimbrel/browser", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          auto* watch = static_cast<SignalWatch*>(data);
          ++watch->received_;
          // The parameters are a tuple with one child per argument, so a signal without arguments
          // gives 0.
          watch->arguments_ = g_variant_n_children(parameters);
        },
        this, nullptr);
  }
  ~SignalWatch() {
    if (connection_ == nullptr) return;
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }

  bool connected() const { return connection_ != nullptr; }

  // Signals received so far, after waiting up to ten seconds for the first.
  int received() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The callback runs only inside these iterations, on the test's own thread, so the counters
    // need no lock. A test that expects no signal spends the full ten seconds here.
    while (received_ == 0 && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(10'000);
    }
    // Handles whatever else has already arrived, so that a signal sent twice can show up as 2.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return received_;
  }
  std::size_t arguments() const { return arguments_; }

 private:
  GDBusConnection* connection_ = nullptr;
  unsigned subscription_ = 0;
  int received_ = 0;
  std::size_t arguments_ = 0;
};

// Runs the host for an "openVideo" request and answers it as the application would.
Finished placeAndAnswer(HostWorld& world, const std::map<std::string, std::optional<std::string>>& bus) {
  auto environment = world.environment();
  // Entries in `bus` replace the world's own; an empty map leaves its environment as it is.
  for (const auto& [name, value] : bus) environment[name] = value;
  std::vector<std::string> argv{world.host().string(), kAllowedOrigin};
  ChildProcess host(argv, environment, world.inputFile(frame(openVideo())));
  // If no request appears, no reply is written, and the caller sees that in the host's own output.
  if (waitForFile(world.handOff() / "Inbox" / kFileName)) {
    replaceFile(world.handOff() / "Replies" / kFileName, kReply);
  }
  return host.finish();
}

std::string sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address ? address : "";
}

TEST(RequestNotification, IsSentOnTheSessionBusAfterARequestIsPlaced) {
  SignalWatch watch;
  ASSERT_TRUE(watch.connected()) << "no session bus: run this test under dbus-run-session";
  HostWorld world;

  Finished finished = placeAndAnswer(world, {{"DBUS_SESSION_BUS_ADDRESS", sessionBus()}});

  EXPECT_EQ(frameBody(finished.output), kReply);
  EXPECT_EQ(watch.received(), 1);
  EXPECT_EQ(watch.arguments(), 0u);
}

TEST(RequestNotification, FindsTheBusInTheRuntimeFolder) {
  SignalWatch watch;
  ASSERT_TRUE(watch.connected());
  const std::string prefix = "unix:path=";
  ASSERT_EQ(sessionBus().rfind(prefix, 0), 0u) << sessionBus();
  std::string socket = sessionBus().substr(prefix.size());
  // Cuts off the address's further keys: `unix:path=/tmp/bus,guid=12` leaves `/tmp/bus`. Without a
  // comma `find` gives `npos` and the whole text stays.
  socket = socket.substr(0, socket.find(','));
  HostWorld world;
  // Puts the live bus where the host looks when this test hands it no address.
  std::filesystem::create_symlink(socket, world.folder() / "runtime/bus");

  Finished finished = placeAndAnswer(world, {});

  EXPECT_EQ(frameBody(finished.output), kReply);
  EXPECT_EQ(watch.received(), 1);
}

// The signal is an extra: with a dead address the request is still placed, answered and followed
// by a start. The watch listens on the real bus, so its zero shows that the host did not turn to
// that one instead.
TEST(RequestNotification, ABusThatIsNotThereChangesNothingForTheBrowser) {
  SignalWatch watch;
  ASSERT_TRUE(watch.connected());
  HostWorld world;

  Finished finished = placeAndAnswer(
      world, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (world.folder() / "runtime/no-bus-here").string()}});

  EXPECT_EQ(frameBody(finished.output), kReply);
  EXPECT_EQ(world.waitForStart(), "started\n");
  EXPECT_EQ(watch.received(), 0);
}

}  // namespace
