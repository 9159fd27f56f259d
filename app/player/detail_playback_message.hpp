#pragma once
// The messages the player page's script posts on the "detailPlayback" channel, read from the
// JSON text of the message body: a plain string is the action itself; an object names its
// action under "action" and carries the action's fields beside it. Anything else is no
// message. The body is bounded (size and depth) before it is read.
#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel {

struct DetailPlaybackMessage {
  static constexpr std::size_t kMaxBytes = 64 * 1024;
  static constexpr std::size_t kMaxDepth = 8;

  std::string action;
  // The object body; nothing for a string body.
  std::optional<boost::json::object> fields;

  static std::optional<DetailPlaybackMessage> parse(std::string_view json);
};

// Field readers of message bodies. A number is any JSON number; a boolean is true or false,
// or the number 0 or 1.
std::optional<double> messageNumber(const boost::json::object& fields, std::string_view key);
std::optional<bool> messageBoolean(const boost::json::object& fields, std::string_view key);
// A number or boolean read as a truth value (any non-zero number is true).
std::optional<bool> messageTruth(const boost::json::object& fields, std::string_view key);

// The player's state at one moment, sent with a picture-in-picture request.
struct WebPlaybackState {
  double currentTime = 0;  // finite, at least 0
  bool shouldPlay = false;
  bool muted = false;
  double volume = 1;        // finite, 0 to 1
  double playbackRate = 1;  // finite, 0.25 to 4

  // Nothing unless the value is an object with all five keys, numbers (or booleans for the two
  // flags) within their ranges.
  static std::optional<WebPlaybackState> from(const boost::json::value* value);
  bool operator==(const WebPlaybackState&) const = default;
};

}  // namespace Nimbrel
