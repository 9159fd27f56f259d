#pragma once
// The records a browser extension sends to the application through the native-messaging
// host, their JSON form and the rules a request must meet before anything acts on it. The
// host and the application decode and check requests with this same code.
//
// JSON form: the keys are the field names below. An optional field is left out when absent;
// a key that is missing or holds null reads as absent; unknown keys are ignored. Types are
// read strictly: an integer field takes only an integer (1.0 is refused), a text only a
// string, a truth value only true or false; `capturedAt` takes any number.
#include "bridge/protocol/uuid.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvel::Bridge {

// One video of a playlist captured by the extension.
struct BrowserVideo {
  std::string id;
  std::string title;
  // The channel's name; may be empty.
  std::string author;

  bool operator==(const BrowserVideo&) const = default;
};

// A playlist of the user's platform account as the extension captured it.
struct BrowserPlaylist {
  // 64 hexadecimal digits that identify the browser's platform account.
  std::string accountKey;
  std::string playlistID;
  std::string title;
  // Whether the extension captured the whole list.
  bool complete = false;
  // Seconds since 1970-01-01 UTC.
  double capturedAt = 0;
  std::vector<BrowserVideo> videos;

  bool operator==(const BrowserPlaylist&) const = default;
};

struct BrowserBridgeRequest {
  // The largest request body accepted, in bytes.
  static constexpr std::size_t maximumBytes = 8'388'608;
  // The name under which the host is registered with the browsers.
  static constexpr std::string_view hostName = "app.orvel.nimbrel.browser";
  // The name of the signal the host sends on the session bus after placing a request.
  static constexpr std::string_view notificationName = "app.orvel.nimbrel.browser.request";

  // The hand-off folder: the data root + "BrowserBridge". Chosen on the first call, like the
  // data root, and the same for the life of the process; throws as the data root does.
  static const std::filesystem::path& rootURL();

  // Protocol version; only 1 is valid.
  std::int64_t version = 0;
  UUID id;
  // "ping", "openVideo" or "syncPlaylist".
  std::string action;
  std::optional<BrowserPlaylist> playlist;
  std::optional<std::string> videoID;
  // Where the video to open starts, in seconds.
  std::optional<std::int64_t> startSeconds;

  // Decodes and checks the raw bytes of a request. Empty input or input longer than
  // maximumBytes throws BridgeError before any JSON is read; JSON that does not form a
  // request throws the Json::Error that says why; a request that breaks a rule throws
  // BridgeError.
  static BrowserBridgeRequest decode(std::string_view bytes);

  // The record of a parsed JSON document; throws Json::Error.
  static BrowserBridgeRequest fromJSON(const boost::json::value& json);
  // Compact JSON; optional fields that are absent are left out.
  std::string toJSON() const;

  // Throws BridgeError when the request breaks a rule. `now` (seconds since 1970-01-01 UTC)
  // bounds `capturedAt`; the first form uses the system clock.
  void validate() const;
  void validate(double now) const;

  // Exactly 11 characters, each an ASCII letter, an ASCII digit, "-" or "_".
  static bool validVideoID(std::string_view text);

  bool operator==(const BrowserBridgeRequest&) const = default;
};

}  // namespace Orvel::Bridge
