/*
 * Reads strings and flags out of JSON text objects and badge lists through the Json and Reads
 * helpers. Absent input gives an empty result or false. Shape errors pass through to the caller,
 * except in has_verified_badge, which catches and logs them.
 */
#include "server/base/text/platform_text.hpp"

#include "lib/json/writer.hpp"
#include "server/base/core/log.hpp"
#include "server/base/text/json_reads.hpp"

#include <boost/json/value.hpp>

#include <exception>

namespace Pavona {

std::optional<std::string> extract_text(const boost::json::value* text_object) {
  if (!text_object) return std::nullopt;
  return extract_text(*text_object);
}

std::optional<std::string> extract_text(const boost::json::value& text_object) {
  // A simpleText settles the result even when the object also has runs.
  if (const boost::json::value* simple = Json::find(text_object, "simpleText")) {
    return std::string(Reads::text(*simple));
  }
  const boost::json::value* runs = Json::find(text_object, "runs");
  if (!runs) return std::nullopt;
  std::string joined;
  // An empty list leaves joined empty, which callers can tell apart from the nullopt returned for
  // an object without runs.
  for (const boost::json::value& run : Reads::list(*runs)) {
    joined += Json::as_string(run, "text");
  }
  return joined;
}

bool has_verified_badge(const boost::json::value* badges) {
  if (!badges) return false;
  // The try spans the whole walk: an entry whose style cannot be read ends it with false, even if
  // a verified badge follows, while a verified badge found earlier has already returned true.
  try {
    for (const boost::json::value& badge : Reads::list(*badges)) {
      std::string_view style = Reads::req_text(badge, {"metadataBadgeRenderer", "style"});
      if (style == "BADGE_STYLE_TYPE_VERIFIED" || style == "BADGE_STYLE_TYPE_VERIFIED_ARTIST") {
        return true;
      }
    }
    return false;
  } catch (const std::exception& e) {
    Core::log(Core::LogLevel::Debug,
              [&] { return "Unable to parse owner badges. Got exception: " + std::string(e.what()); });
    // Kept apart from the message above so that the full list appears only at trace level.
    Core::log(Core::LogLevel::Trace, [&] { return "Owner badges data: " + Json::write(*badges); });
    return false;
  }
}

std::optional<std::string> first_command_run_browse_id(const boost::json::value& part_text) {
  // The numbers in the path are array indexes and the strings are member names.
  auto id = Reads::opt_text(part_text, {"commandRuns", 0, "onTap", "innertubeCommand", "browseEndpoint", "browseId"});
  if (!id) return std::nullopt;
  // Returns an owned copy, so the result does not depend on the lifetime of the JSON value.
  return std::string(*id);
}

std::optional<std::string> first_attachment_run_icon_name(const boost::json::value& part_text) {
  auto name = Reads::opt_text(part_text, {"attachmentRuns", 0, "element", "type", "imageType", "image", "sources", 0,
                                          "clientResource", "imageName"});
  if (!name) return std::nullopt;
  return std::string(*name);
}

}  // namespace Pavona
