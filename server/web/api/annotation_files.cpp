/*
 * Pure functions over an id or a document, with no input or output of their own: they place an id
 * in the archive, tag a document by its bytes and sort out documents not worth a row. The path
 * builder looks at nothing of the id but its first character, so callers check the whole id first.
 */
#include "server/web/api/annotation_files.hpp"

#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "lib/xml/node.hpp"
#include "server/base/errors/exceptions.hpp"

#include <openssl/sha.h>

#include <optional>

namespace Pavona::Routes::API::V1::Videos {

namespace {

constexpr std::string_view kCollectionAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string archive_path(std::string_view id) {
  std::string name(id);
  const std::size_t position = name.empty() ? std::string_view::npos : kCollectionAlphabet.find(name.front());
  if (position == std::string_view::npos) throw NotFoundException("Not found");
  // Collections have at least two digits: "C" at position 2 gives "02", "a" at 26 gives "26".
  std::string collection = (position < 10 ? "0" : "") + std::to_string(position);
  // "-" sits at position 62, so "-bcd" is looked for as "Abcd" in collection 64; "_" at 63 needs
  // no such change.
  if (position == 62) {
    name.front() = 'A';
    collection = "64";
  }
  const std::string file = name.substr(0, 3) + "/" + name + ".xml";
  return "/download/youtubeannotations_" + collection + "/" + name.substr(0, 2) + ".tar/" + Percent::form_encode(file);
}

std::string annotations_etag(std::string_view document) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(document.data()), document.size(), digest);
  std::string tag;
  // Eight bytes at two digits each, high half first, make the 16 digits.
  for (int i = 0; i < 8; ++i) {
    tag += kHex[digest[i] >> 4];
    tag += kHex[digest[i] & 0x0F];
  }
  return tag;
}

bool worth_storing(std::string_view document) {
  const Xml::Document parsed = Xml::Document::parse_xml(document);
  for (const Xml::Node& annotation : parsed.xpath_nodes("/document/annotations/annotation")) {
    const std::optional<std::string> type = annotation.attribute("type");
    if (!type || (*type != "branding" && *type != "card" && *type != "drawer")) return true;
  }
  return false;
}

}  // namespace Pavona::Routes::API::V1::Videos
