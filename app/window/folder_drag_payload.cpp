/*
 * Writes a folder id as given into a small JSON object, and reads one back only after checking the
 * text's size, nesting, shape and characters.
 */
#include "app/window/folder_drag_payload.hpp"

#include <boost/json.hpp>

namespace Nimbrel::Window {

std::string encodeFolderDragPayload(std::string_view folderID) {
  boost::json::object payload;
  payload["folderID"] = folderID;
  return boost::json::serialize(payload);
}

std::optional<std::string> decodeFolderDragPayload(std::string_view text) {
  // Checked before parsing, so a huge drop costs no parsing work.
  if (text.size() > 4096) return std::nullopt;
  boost::json::error_code error;
  boost::json::parse_options options;
  options.max_depth = 4;
  // With an error code passed in, malformed text is reported there instead of thrown.
  const boost::json::value value = boost::json::parse(text, error, {}, options);
  if (error || !value.is_object()) return std::nullopt;
  const boost::json::value* id = value.as_object().if_contains("folderID");
  if (!id || !id->is_string()) return std::nullopt;
  std::string uuid(id->as_string());
  if (uuid.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    const char c = uuid[i];
    // These positions split the 36 characters into groups of 8, 4, 4, 4 and 12.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen ? c != '-' : !hex) return std::nullopt;
  }
  for (char& c : uuid)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return uuid;
}

}  // namespace Nimbrel::Window
