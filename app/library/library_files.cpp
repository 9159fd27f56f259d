/*
 * Gives the stores their common ground: reading and writing files, taking typed members out of
 * JSON, comparing and cutting text, and making ids. A store file goes through readJsonFile to a
 * JSON value, from which the Member functions pull fields, throwing DecodeError at the first one
 * that does not fit. Text functions take and return UTF-8; trimmed works on code points, while the
 * cutting, lower-casing and comparing go through ICU. Apart from the random source, kept
 * separately for each thread, the functions here hold no state between calls.
 */
#include "app/library/library_files.hpp"

#include "app/platform/strict_json.hpp"
#include "app/supervisor/local_service_manager.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/unicode_text.hpp"
#include "bridge/protocol/uuid.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <boost/json/value.hpp>

#include <memory>

#include <cerrno>
#include <chrono>
#include <random>

namespace Nimbrel::Library {

namespace json = boost::json;
using Orvel::Bridge::UnicodeText::decodeUtf8;
using Orvel::Bridge::UnicodeText::isWhitespaceOrNewline;

// Reads the wall clock, so a later call can give an earlier time if the system clock is set back.
Date now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return dateFromUnix(std::chrono::duration<double>(since).count());
}

namespace Member {

namespace {
// Returns null for a missing member and leaves it to the caller whether that is an error: required
// throws, the optional readers give nothing.
const json::value* find(const json::object& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->value();
}
const json::value& required(const json::object& object, std::string_view key) {
  const json::value* value = find(object, key);
  if (!value) throw DecodeError("missing member " + std::string(key));
  return *value;
}
// The parser picks the stored type from how the number is written, 5 as an integer and 5.5 as a
// double, so the three kinds have to be accepted for a date.
Date number(const json::value& value, std::string_view key) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  throw DecodeError("member " + std::string(key) + " is not a number");
}
}  // namespace

const json::object& asObject(const json::value& value) {
  if (!value.is_object()) throw DecodeError("not an object");
  return value.get_object();
}

const json::array& array(const json::object& object, std::string_view key) {
  const json::value& value = required(object, key);
  if (!value.is_array()) throw DecodeError("member " + std::string(key) + " is not an array");
  return value.get_array();
}

// Serves array elements, which have no key to name in the error.
std::string textElement(const json::value& value) {
  if (!value.is_string()) throw DecodeError("not a string");
  return std::string(value.get_string());
}

std::string text(const json::object& object, std::string_view key) {
  const json::value& value = required(object, key);
  if (!value.is_string()) throw DecodeError("member " + std::string(key) + " is not a string");
  return std::string(value.get_string());
}

std::optional<std::string> optionalText(const json::object& object, std::string_view key) {
  const json::value* value = find(object, key);
  // A null is treated like a missing member, but a value of another type still throws instead of
  // passing for absent.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw DecodeError("member " + std::string(key) + " is not a string");
  return std::string(value->get_string());
}

Date date(const json::object& object, std::string_view key) { return number(required(object, key), key); }

std::optional<Date> optionalDate(const json::object& object, std::string_view key) {
  const json::value* value = find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return number(*value, key);
}

bool flag(const json::object& object, std::string_view key) {
  const json::value& value = required(object, key);
  if (!value.is_bool()) throw DecodeError("member " + std::string(key) + " is not a flag");
  return value.get_bool();
}

}  // namespace Member

std::optional<json::value> readJsonFile(const std::filesystem::path& path, std::size_t maxBytes) {
  std::string bytes;
  try {
    bytes = Files::read_bounded(path, maxBytes, Files::Links::refuse);
  } catch (const std::filesystem::filesystem_error& error) {
    // Just this one error means there is no file yet. Others are passed on, so that a caller does
    // not take an unreadable file for a missing one and start afresh over it.
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
  return Platform::decodeJson(bytes, {.maxBytes = maxBytes, .maxDepth = 32});
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  // The folder comes first, because a file cannot be written into a folder that does not exist.
  Files::create_folders(path.parent_path(), 0700);
  Files::write_atomically(path, bytes, 0600);
}

std::string trimmed(std::string_view text) {
  const auto points = decodeUtf8(text);
  // Text that is not valid UTF-8 comes back unchanged, since its characters cannot be told apart.
  if (!points) return std::string(text);
  std::size_t first = 0;
  std::size_t last = points->size();
  while (first < last && isWhitespaceOrNewline((*points)[first])) ++first;
  while (last > first && isWhitespaceOrNewline((*points)[last - 1])) --last;
  // Walk the bytes alongside: the trimmed characters are all short, so count their bytes.
  auto utf8Length = [](char32_t c) -> std::size_t { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };
  // Code point positions have to be turned into byte positions before cutting. With U+3000, "ab"
  // and a space, the text has 6 bytes, head is 3 and tail 1, so 2 bytes from offset 3 remain. For
  // text of white space alone, head covers the whole of it and the result is empty.
  std::size_t head = 0;
  for (std::size_t i = 0; i < first; ++i) head += utf8Length((*points)[i]);
  std::size_t tail = 0;
  for (std::size_t i = last; i < points->size(); ++i) tail += utf8Length((*points)[i]);
  return std::string(text.substr(head, text.size() - head - tail));
}

std::size_t characterCount(std::string_view text, std::size_t limit) {
  return Orvel::Bridge::UnicodeText::characterCount(text, limit);
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  // ICU calls do nothing once status holds a failure, so this one check covers both calls above.
  // On failure the full text is returned, which may be longer than count.
  if (U_FAILURE(status)) return std::string(text);
  breaks->setText(utext.get(), status);
  if (U_FAILURE(status)) return std::string(text);
  // The iterator reads the UTF-8 through UText, so its positions are byte offsets that fit substr.
  // For "e" plus a combining accent (U+0301) and "x", a count of 1 ends at byte 3 and keeps the
  // accent with its letter.
  std::int32_t end = breaks->first();
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t next = breaks->next();
    if (next == icu::BreakIterator::DONE) return std::string(text);
    end = next;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(end)));
}

std::string lowercased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  // Full folding makes "Straße" equal "STRASSE". Nothing is normalised, so an accented letter in
  // one code point differs from the same letter with a combining accent.
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

bool validVideoID(std::string_view id) { return Orvel::Bridge::BrowserBridgeRequest::validVideoID(id); }

std::optional<std::string> watchURL(std::string_view videoID) {
  // A valid id has no character that needs escaping, so it can be appended to the query as it is.
  if (!validVideoID(videoID)) return std::nullopt;
  return LocalServiceManager::pavonaURL() + "/watch?v=" + std::string(videoID);
}

std::string newUUID() {
  thread_local std::random_device device;
  std::uniform_int_distribution<unsigned> byte(0, 255);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    unsigned value = byte(device);
    // Byte 6 carries the version in its high half, so AB becomes 4B. Byte 8 carries the variant in
    // its top two bits, so FF becomes BF. The hyphens before bytes 4, 6, 8 and 10 give groups of
    // 8-4-4-4-12 digits.
    if (i == 6) value = (value & 0x0F) | 0x40;
    if (i == 8) value = (value & 0x3F) | 0x80;
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[value >> 4];
    out += hex[value & 0x0F];
  }
  return out;
}

std::optional<std::string> canonicalUUID(std::string_view text) {
  const auto uuid = Orvel::Bridge::UUID::parse(text);
  if (!uuid) return std::nullopt;
  return uuid->uuidString();
}

}  // namespace Nimbrel::Library
