#pragma once
// GET /api/v1/annotations/:id[?source=archive|other]
//
// The annotation XML document of a video, unchanged, as "text/xml" with an "ETag" (the first
// 16 hexadecimal digits of its SHA-256); a request whose "If-None-Match" equals it gets 304
// with an empty body. An id that is not a video id answers 400 before anything is asked.
//  - source "archive" (the default): the row of `annotations` when `cache_annotations` is on
//    and there is one; else the public archive's file of the id (archive_path), reached
//    through the archive's redirect, which is followed only to an https address (else 502).
//    With `cache_annotations` on, a fetched document holding an annotation of another type
//    than "branding", "card" or "drawer" is stored.
//  - any other source: the platform's "/annotations_invideo"; never the table.
// An upstream status other than 200, and a first archive answer without "Location", are
// passed on with the JSON API's error object; an empty archive document answers 404. An archive
// that cannot be reached answers 502 (504 when it did not answer in time), its failure logged.
#include "server/base/core/task.hpp"

#include <string>
#include <string_view>

namespace Pavona::Http {
class Context;
}

namespace Pavona::Routes::API::V1::Videos {

Core::Task<std::string> annotations(Http::Context& ctx);

}  // namespace Pavona::Routes::API::V1::Videos
