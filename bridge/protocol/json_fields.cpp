/*
 * Separates two cases for the record decoders: a field that is absent, which includes an explicit
 * null, and a field that is present but wrong, which throws. The optional readers all ask
 * optionalMember first and convert afterwards, and both UUID readers share readUUID, so required
 * and optional identities are judged alike.
 */
#include "bridge/protocol/json_fields.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"

#include <boost/json/value.hpp>

namespace Orvel::Bridge::BridgeJson {

boost::json::value parseObject(std::string_view bytes) {
  boost::json::value document = Json::parse(bytes);
  // Checked once here, so that the field readers can be handed a document known to be an object.
  if (!document.is_object()) throw Json::TypeError(boost::json::kind::object, document.kind());
  return document;
}

const boost::json::value* optionalMember(const boost::json::value& object, std::string_view key) {
  const boost::json::value* member = Json::find(object, key);
  return member == nullptr || member->is_null() ? nullptr : member;
}

namespace {

UUID readUUID(const boost::json::value& text, std::string_view key) {
  // The type is tested before the text is parsed, so that a number is reported as a wrong type and
  // not as a malformed UUID.
  if (!text.is_string()) throw Json::TypeError(key, boost::json::kind::string, text.kind());
  std::optional<UUID> id = UUID::parse(Json::as_string(text));
  if (!id) throw Json::Error("\"" + std::string(key) + "\": not a UUID");
  return *id;
}

}  // namespace

UUID uuid(const boost::json::value& object, std::string_view key) { return readUUID(Json::at(object, key), key); }

std::optional<UUID> optionalUUID(const boost::json::value& object, std::string_view key) {
  const boost::json::value* member = optionalMember(object, key);
  if (member == nullptr) return std::nullopt;
  return readUUID(*member, key);
}

std::optional<std::string> optionalString(const boost::json::value& object, std::string_view key) {
  // Only absence ends here; a present value of another type still goes to the conversion below.
  if (optionalMember(object, key) == nullptr) return std::nullopt;
  return std::string(Json::as_string(object, key));
}

std::optional<std::int64_t> optionalInt64(const boost::json::value& object, std::string_view key) {
  if (optionalMember(object, key) == nullptr) return std::nullopt;
  return Json::as_int64(object, key);
}

}  // namespace Orvel::Bridge::BridgeJson
