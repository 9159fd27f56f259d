#pragma once
// Reading the fields of the bridge's records from parsed JSON: a required field must be
// present with the right type; an optional field that is missing or null is absent.
#include "bridge/protocol/uuid.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvel::Bridge::BridgeJson {

// The parsed document of `bytes`, which must be a JSON object; throws Json::Error.
boost::json::value parseObject(std::string_view bytes);

// The member `key` of `object`; nullptr when it is missing or null.
const boost::json::value* optionalMember(const boost::json::value& object, std::string_view key);

// The member `key` as a UUID; throws Json::Error when it is not a string or not a UUID.
UUID uuid(const boost::json::value& object, std::string_view key);
std::optional<UUID> optionalUUID(const boost::json::value& object, std::string_view key);

std::optional<std::string> optionalString(const boost::json::value& object, std::string_view key);
std::optional<std::int64_t> optionalInt64(const boost::json::value& object, std::string_view key);

}  // namespace Orvel::Bridge::BridgeJson
