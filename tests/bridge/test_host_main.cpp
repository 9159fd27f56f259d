// The host program with one more allowed origin: the test extension's, whose id comes from
// the key in its manifest. Everything else is the host's own code.
#include "bridge/host/native_messaging_host.hpp"
#include "bridge/protocol/browser_native_host_registration.hpp"

#include <csignal>
#include <string>
#include <vector>

using namespace Orvel::Bridge;

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> origins(BrowserNativeHostRegistration::allowedOrigins.begin(),
                                        BrowserNativeHostRegistration::allowedOrigins.end());
  origins.push_back("chrome-extension://" TEST_EXTENSION_ID "/");
  NativeMessagingHost host(origins, NativeMessagingHost::testWaits());
  return host.main(std::vector<std::string>(argv, argv + argc));
}
