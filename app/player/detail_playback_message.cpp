/*
 * Turns the player page's JSON messages into typed values, answering nothing for text or fields
 * that do not fit. parse bounds and decodes the text once and keeps the object; the field readers
 * and WebPlaybackState::from then pick values out of it by key, so a bad field surfaces only when
 * it is read.
 */
#include "app/player/detail_playback_message.hpp"

#include "app/platform/strict_json.hpp"

#include <boost/json/value.hpp>

#include <cmath>

namespace Nimbrel {

std::optional<DetailPlaybackMessage> DetailPlaybackMessage::parse(std::string_view json) {
  boost::json::value body;
  try {
    body = Platform::decodeJson(json, {.maxBytes = kMaxBytes, .maxDepth = kMaxDepth});
  } catch (const Platform::JsonDecodeError&) {
    return std::nullopt;
  }
  if (const auto* text = body.if_string()) return DetailPlaybackMessage{std::string(*text), std::nullopt};
  const auto* object = body.if_object();
  if (!object) return std::nullopt;
  const auto* action = object->if_contains("action");
  if (!action || !action->is_string()) return std::nullopt;
  return DetailPlaybackMessage{std::string(action->get_string()), *object};
}

std::optional<double> messageNumber(const boost::json::object& fields, std::string_view key) {
  const auto* value = fields.if_contains(key);
  if (!value) return std::nullopt;
  // The decoder stores a number by its form, so 1 and 1.0 arrive as different kinds; integers
  // beyond 2^53 may lose digits as a double.
  if (value->is_double()) return value->get_double();
  if (value->is_int64()) return static_cast<double>(value->get_int64());
  if (value->is_uint64()) return static_cast<double>(value->get_uint64());
  return std::nullopt;
}

std::optional<bool> messageBoolean(const boost::json::object& fields, std::string_view key) {
  const auto* value = fields.if_contains(key);
  if (!value) return std::nullopt;
  if (value->is_bool()) return value->get_bool();
  auto number = messageNumber(fields, key);
  // Stricter than messageTruth: 2 or 0.5 is nothing here but true there.
  if (number && (*number == 0 || *number == 1)) return *number == 1;
  return std::nullopt;
}

std::optional<bool> messageTruth(const boost::json::object& fields, std::string_view key) {
  const auto* value = fields.if_contains(key);
  if (value && value->is_bool()) return value->get_bool();
  auto number = messageNumber(fields, key);
  if (!number) return std::nullopt;
  return *number != 0;
}

std::optional<WebPlaybackState> WebPlaybackState::from(const boost::json::value* value) {
  if (!value || !value->is_object()) return std::nullopt;
  const auto& fields = value->get_object();
  auto currentTime = messageNumber(fields, "currentTime");
  auto shouldPlay = messageTruth(fields, "shouldPlay");
  auto muted = messageTruth(fields, "muted");
  auto volume = messageNumber(fields, "volume");
  auto rate = messageNumber(fields, "playbackRate");
  // One missing or mistyped field rejects the whole state; no default stands in for it.
  if (!currentTime || !shouldPlay || !muted || !volume || !rate) return std::nullopt;
  // NaN compares false with every bound and would pass the range tests alone, hence isfinite
  // before each.
  if (!std::isfinite(*currentTime) || *currentTime < 0) return std::nullopt;
  if (!std::isfinite(*volume) || *volume < 0 || *volume > 1) return std::nullopt;
  if (!std::isfinite(*rate) || *rate < 0.25 || *rate > 4) return std::nullopt;
  return WebPlaybackState{*currentTime, *shouldPlay, *muted, *volume, *rate};
}

}  // namespace Nimbrel
