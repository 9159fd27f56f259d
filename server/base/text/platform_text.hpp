#pragma once
// Plain text and small facts read from the platform's JSON text objects and badge lists.
#include <boost/json/fwd.hpp>

#include <optional>
#include <string>

namespace Pavona {

// The plain text of a text object: its `simpleText` (an empty one included), else the
// `text` of every element of its `runs` joined without separator (no runs give ""), else
// nothing. An absent object gives nothing. Throws Json::TypeError or Json::MissingMember
// for an object of another shape (a `simpleText` that is no string, a run without `text`).
std::optional<std::string> extract_text(const boost::json::value* text_object);
std::optional<std::string> extract_text(const boost::json::value& text_object);

// Whether a list of owner badges holds a verified (or verified-artist) badge. An absent list
// is false. Never throws: a list of another shape is logged at debug level ("Unable to parse
// owner badges. Got exception: ...") and at trace level (the list as JSON) and gives false.
bool has_verified_badge(const boost::json::value* badges);

// The browse id behind the first command run of a metadata part:
// commandRuns/0/onTap/innertubeCommand/browseEndpoint/browseId. Nothing when a step is
// missing; Json::TypeError for a container or final value of the wrong kind.
std::optional<std::string> first_command_run_browse_id(const boost::json::value& part_text);

// The icon name of the first attachment run of a metadata part:
// attachmentRuns/0/element/type/imageType/image/sources/0/clientResource/imageName.
std::optional<std::string> first_attachment_run_icon_name(const boost::json::value& part_text);

}  // namespace Pavona
