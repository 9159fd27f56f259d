#pragma once
// The annotation files of the public archive and of the annotations cache: where the archive
// keeps a video's file, the tag that names a document's version, and which documents are kept.
#include <string>
#include <string_view>

namespace Pavona::Routes::API::V1::Videos {

// Where the archive keeps the annotations of `id`: "/download/youtubeannotations_<nn>/<id[0,2)>
// .tar/<form-encoded id[0,3) + "/" + id + ".xml">", nn being the position of the id's first
// character in "A-Za-z0-9-_" in two digits; an id starting with "-" is named with "A" in its
// place and collection 64. Throws NotFoundException for a first character outside that set.
std::string archive_path(std::string_view id);

// The first 16 lower-case hexadecimal digits of the SHA-256 of `document`.
std::string annotations_etag(std::string_view document);

// Whether a fetched document is worth storing: one of its /document/annotations/annotation
// elements lacks "type" or has a type other than "branding", "card" and "drawer". Throws
// Xml::ParseError for a document that is not well-formed XML.
bool worth_storing(std::string_view document);

}  // namespace Pavona::Routes::API::V1::Videos
