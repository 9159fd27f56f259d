/*
 * Converts the host's reply between its record and compact JSON, reading and writing the same four
 * keys so that either side can decode what the other encoded.
 */
#include "bridge/protocol/browser_bridge_response.hpp"

#include "bridge/protocol/json_fields.hpp"
#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"

#include <boost/json/value.hpp>

namespace Orvel::Bridge {

BrowserBridgeResponse BrowserBridgeResponse::decode(std::string_view bytes) {
  boost::json::value json = BridgeJson::parseObject(bytes);
  // "ok" and "message" are required, while "id" and "count" may be absent, as toJSON() leaves them
  // out when they are not set.
  return BrowserBridgeResponse(BridgeJson::optionalUUID(json, "id"), Json::as_bool(json, "ok"),
                               std::string(Json::as_string(json, "message")), BridgeJson::optionalInt64(json, "count"));
}

std::string BrowserBridgeResponse::toJSON() const {
  std::string out;
  Json::Builder json(out);
  {
    auto root = json.object();
    if (id) json.field("id", id->uuidString());
    json.field("ok", ok);
    json.field("message", message);
    if (count) json.field("count", *count);
  }
  return out;
}

}  // namespace Orvel::Bridge
