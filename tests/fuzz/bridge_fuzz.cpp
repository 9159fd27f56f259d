// libFuzzer target for what the browser bridge reads from outside: a native-messaging frame
// with its request, as the host reads it from the browser, and a reply file, as the host
// reads it from the application. Any input must be refused or decoded without a crash, and
// whatever decodes must write back to JSON that decodes to the same record.
#include "bridge/protocol/bridge_error.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/browser_bridge_response.hpp"
#include "bridge/protocol/native_messaging_frame.hpp"
#include "lib/json/error.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Orvel::Bridge;

namespace {

void readFrame(std::string_view input) {
  if (input.size() < NativeMessagingFrame::headerBytes) return;
  std::uint32_t length =
      NativeMessagingFrame::bodyLength(std::span<const unsigned char, NativeMessagingFrame::headerBytes>(
          reinterpret_cast<const unsigned char*>(input.data()), NativeMessagingFrame::headerBytes));
  input.remove_prefix(NativeMessagingFrame::headerBytes);
  if (length == 0 || length > BrowserBridgeRequest::maximumBytes || length > input.size()) return;
  try {
    BrowserBridgeRequest request = BrowserBridgeRequest::decode(input.substr(0, length));
    if (!(BrowserBridgeRequest::decode(request.toJSON()) == request)) std::abort();
  } catch (const BridgeError&) {
  } catch (const Json::Error&) {
  }
}

void readReply(std::string_view input) {
  if (input.size() > BrowserBridgeResponse::maximumBytes) return;
  try {
    BrowserBridgeResponse response = BrowserBridgeResponse::decode(input);
    if (!(BrowserBridgeResponse::decode(response.toJSON()) == response)) std::abort();
  } catch (const Json::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  readFrame(input);
  readReply(input);
  return 0;
}
