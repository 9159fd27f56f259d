#pragma once
// POST "/download": the target of the watch page's download form (fields "id", "title" and
// "download_widget", form-encoded). A stream option is answered by the stream redirect of
// "/latest_version" (through the server's relay, the file name attached), a caption option by
// the caption route as a WebVTT attachment. Reads the request state value "preferences".
//
// Answers 403 while downloads are disabled or companions are configured (they take the form
// themselves), 400 "Missing form data" without a title, an id or an option, 400 "Invalid label
// or itag" for an option with neither, and for one that is no JSON object with a text "ext"
// and, when it has one, a text "label".
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::Download {

Core::Task<std::string> download(Http::Context& context);

}  // namespace Pavona::Routes::Download
