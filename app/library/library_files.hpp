#pragma once
// What the library's stores share: dates as the store files keep them, strict reading of their
// JSON members, the text rules their checks use, and the one way they write a file.
#include <boost/json/fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Nimbrel::Library {

// Seconds since 2001-01-01 00:00:00 UTC, with fraction; negative before it.
using Date = double;
// 2001-01-01 00:00:00 UTC in seconds since 1970.
inline constexpr double kUnixTimeOfReferenceDate = 978'307'200.0;

Date now();
inline Date dateFromUnix(double unixSeconds) { return unixSeconds - kUnixTimeOfReferenceDate; }
inline double unixFromDate(Date date) { return date + kUnixTimeOfReferenceDate; }

// A JSON document that does not form the record it should: a missing member, a member of the
// wrong JSON type, or a document that breaks the record's rules.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict member access: a text only from a string, a date only from a number, a flag only from
// true or false. An optional member that is missing or null is absent. Throw DecodeError.
namespace Member {
const boost::json::object& asObject(const boost::json::value& value);
const boost::json::array& array(const boost::json::object& object, std::string_view key);
std::string text(const boost::json::object& object, std::string_view key);
std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key);
Date date(const boost::json::object& object, std::string_view key);
std::optional<Date> optionalDate(const boost::json::object& object, std::string_view key);
bool flag(const boost::json::object& object, std::string_view key);
std::string textElement(const boost::json::value& value);
}  // namespace Member

// The whole file, strictly decoded, of at most `maxBytes`. A missing file gives nothing; any
// other failure (a link, a FIFO, too large, unreadable, not JSON, too deep) throws.
std::optional<boost::json::value> readJsonFile(const std::filesystem::path& path, std::size_t maxBytes);

template <class Document>
struct DocumentRead {
  // loaded: the file's document; missing: no file, the initial document to create it with;
  // migrated: an older form read as a document to write back; unreadable: nothing usable.
  enum class Outcome { loaded, missing, migrated, unreadable };
  Outcome outcome = Outcome::unreadable;
  Document document{};
};

// Writes `bytes` over `path` atomically with mode 0600, creating missing folders with 0700.
// Throws std::filesystem::filesystem_error.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Trimmed of white space and line breaks at both ends.
std::string trimmed(std::string_view text);
// User-perceived characters of `text`, counted up to limit + 1.
std::size_t characterCount(std::string_view text, std::size_t limit);
// The first `count` user-perceived characters of `text`.
std::string prefixCharacters(std::string_view text, std::size_t count);
// Full Unicode lower case.
std::string lowercased(std::string_view text);
// Equal under case folding, as a case-insensitive comparison of names.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// Exactly 11 characters, each an ASCII letter, digit, "-" or "_".
bool validVideoID(std::string_view id);
// The local server's watch page of a valid video id, else nothing.
std::optional<std::string> watchURL(std::string_view videoID);
// A new random (version 4) UUID in upper-case canonical text.
std::string newUUID();
// The canonical upper-case text of a UUID in either case; nothing for anything else.
std::optional<std::string> canonicalUUID(std::string_view text);

}  // namespace Nimbrel::Library
