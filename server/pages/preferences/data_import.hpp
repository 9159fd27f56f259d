#pragma once
// The import of POST "/data_control": the uploaded files of a multipart body, each by the
// name of its part.
#include "server/base/core/task.hpp"

#include <cstddef>
#include <string>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Frontend {

struct AccountRequest;

// How much of an upload's body is read for its token: the form puts its "csrf_token" field
// first, and its part (headers, token and delimiter) fits well within this.
inline constexpr std::size_t kUploadTokenBytes = 4 * 1024;

// Checks the form token of an upload before its body is read past kUploadTokenBytes: the
// token is the body's first part, "csrf_token" (scope ":data_control"); a body that does not
// start with it is refused as one without a token (400), a body that is no multipart form
// with 400 "Uploaded data could not be read". Ends the request with Http::Halt when refused,
// or when the body could not be read (the connection answers).
Core::Task<void> check_upload_token(Http::Context& ctx, const AccountRequest& request);

// Reads the body's parts in order for the signed-in account of `request`, whose token
// check_upload_token has taken: each non-empty file
// part is imported by its kind ("import_pavona", "import_youtube", "import_youtube_pl",
// "import_youtube_wh", "import_freetube", "import_newpipe_subscriptions", "import_newpipe";
// other names are ignored). Returns the redirect to the request's back target, or the refusal
// page of the first file its kind refuses, with the kind's message (what earlier files stored stays):
// 415 for a file not of the kind's form, 413 for an archive entry that unpacks past the bound
// and for files whose import would fetch more than `import_fetch_limit` (with that count);
// a body that is no multipart form is answered 400. Other errors go on to the caller.
Core::Task<std::string> import_uploads(Http::Context& ctx, const AccountRequest& request);

}  // namespace Pavona::Frontend
