#include "bridge/host/native_messaging_host.hpp"
#include "bridge/protocol/browser_native_host_registration.hpp"

#include <csignal>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // A browser that goes away closes the output pipe; a write then fails instead of killing
  // the host.
  std::signal(SIGPIPE, SIG_IGN);
  // Test runs may shorten the host's waits through the environment (NIMBREL_TEST_BRIDGE_...).
  Orvel::Bridge::NativeMessagingHost host(Orvel::Bridge::BrowserNativeHostRegistration::allowedOrigins,
                                          Orvel::Bridge::NativeMessagingHost::testWaits());
  return host.main(std::vector<std::string>(argv, argv + argc));
}
