#pragma once
// The answer to one request of the browser bridge: written by the application as a reply
// file, and by the host as its reply to the browser. JSON coding as for the request records
// (browser_bridge_request.hpp).
#include "bridge/protocol/uuid.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvel::Bridge {

struct BrowserBridgeResponse {
  // The largest reply file the host reads; a reply is a few hundred bytes.
  static constexpr std::size_t maximumBytes = 65'536;

  BrowserBridgeResponse(std::optional<UUID> id, bool ok, std::string message,
                        std::optional<std::int64_t> count = std::nullopt)
      : id(id), ok(ok), message(std::move(message)), count(count) {}

  // Throws Json::Error when `bytes` is not the JSON of a response.
  static BrowserBridgeResponse decode(std::string_view bytes);
  // Compact JSON; `id` and `count` are left out when absent.
  std::string toJSON() const;

  // The request answered; absent when the request could not be read.
  std::optional<UUID> id;
  bool ok;
  // A sentence for the user, in English.
  std::string message;
  // A number that goes with the answer, such as the videos of a synced playlist.
  std::optional<std::int64_t> count;

  bool operator==(const BrowserBridgeResponse&) const = default;
};

}  // namespace Orvel::Bridge
