#pragma once
// The import of POST "/data_control": the uploaded files of a multipart body, each by the
// name of its part.
#include "server/base/core/task.hpp"

#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

struct AccountRequest;

// Reads the body's parts in order for the signed-in account of `request`: the "csrf_token"
// part is checked (scope ":data_control") before any file is read, then each non-empty file
// part is imported by its kind ("import_pavona", "import_youtube", "import_youtube_pl",
// "import_youtube_wh", "import_freetube", "import_newpipe_subscriptions", "import_newpipe";
// other names are ignored). Returns the redirect to the back target, or the refusal page of
// the first file its kind refuses, with the kind's message (what earlier files stored stays):
// 415 for a file not of the kind's form, 413 for an archive entry that unpacks past the bound;
// a body that is no multipart form is answered 400. Other errors go on to the caller.
Core::Task<std::string> import_uploads(Http::Context& ctx, const AccountRequest& request);

}  // namespace Pavona::Frontend
