#pragma once
// GET /api/v1/captions/:id — a video's caption tracks.
//
// Without "label" or "lang": {"captions":[{"label","languageCode","url"}...]} as
// "application/json", the url being /api/v1/captions/<id>?label=<name, form-encoded>.
// With one: the first track whose language code equals "lang" (else whose name equals
// "label") as "text/vtt; charset=UTF-8", or 404 with an empty body when none does. The text
// comes from the platform's transcript API when `use_innertube_for_captions` is set, else
// from the track's timed text ("tlang" asks the platform for a translation); a track written
// by a person is asked for as WebVTT and its cue settings are dropped. With "title" the answer
// is an attachment of that name.
//
// A video id that is not 11 letters, digits, "-" or "_" answers 400 {"error":"Invalid video
// ID"}; a video the platform does not know 404, any other failure to get it 500 (both with an
// empty body). Failures of the track's own request or conversion reach the framework.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> captions(Http::Context& ctx);

// `body` with the cue settings after each cue's timing removed.
std::string strip_cue_settings(std::string_view body);

// The Content-Disposition value of an attachment named `title`: a form-encoded "filename"
// and an RFC 6266 "filename*" in UTF-8, percent-encoded.
std::string attachment_disposition(std::string_view title);

// `url` with its query item "fmt" set to "vtt", replacing the first one or appended.
std::string with_vtt_format(std::string_view url);

}  // namespace Pavona::Routes::API::V1::Videos
