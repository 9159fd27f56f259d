/*
 * Turns members of a JSON object into typed values or a DecodingError that names the place. The
 * constructor checks for an object, then each read looks its key up through required() or
 * optional(), and a converter such as textOf() checks the type. pathOf() joins the key to the
 * reader's own path for the message. The reader keeps a pointer into the JSON value and owns only
 * its path, so the value must outlive it. tolerantInteger() alone swallows a wrong type and
 * answers nothing.
 */
#include "app/api/record_reader.hpp"

#include <boost/json/value.hpp>

#include <charconv>

namespace Nimbrel::VideoAPI {

namespace {

[[noreturn]] void fail(const std::string& path, std::string_view what) {
  throw DecodingError((path.empty() ? std::string("the answer") : path) + ": " + std::string(what));
}

std::string textOf(const boost::json::value& value, const std::string& path) {
  if (!value.is_string()) fail(path, "expected text");
  return std::string(value.get_string());
}

std::int64_t integerOf(const boost::json::value& value, const std::string& path) {
  if (value.is_int64()) return value.get_int64();
  // An unsigned value fits only up to INT64_MAX; a larger one falls through to the failure below
  // instead of being cast to a negative number.
  if (value.is_uint64() && value.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(value.get_uint64());
  if (value.is_double()) {
    // The range is tested before the cast, since casting a double outside it is undefined. 3.0
    // survives the round trip and gives 3, while 3.5 casts to 3, compares unequal and fails.
    const double d = value.get_double();
    // The bounds are the doubles nearest to -2^63 and 2^63; both ends are exact.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
        d == static_cast<double>(static_cast<std::int64_t>(d)))
      return static_cast<std::int64_t>(d);
  }
  fail(path, "expected a whole number within 64 bits");
}

bool booleanOf(const boost::json::value& value, const std::string& path) {
  if (!value.is_bool()) fail(path, "expected true or false");
  return value.get_bool();
}

}  // namespace

RecordReader::RecordReader(const boost::json::value& value, std::string path)
    : object_(value.if_object()), path_(std::move(path)) {
  if (!object_) fail(path_, "expected an object");
}

// Key "url" under the path "formatStreams[2]" gives "formatStreams[2].url"; at the top the key
// stands alone.
std::string RecordReader::pathOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const boost::json::value& RecordReader::required(std::string_view key) const {
  const boost::json::value* value = object_->if_contains(key);
  if (!value) fail(pathOf(key), "missing");
  if (value->is_null()) fail(pathOf(key), "null");
  return *value;
}

const boost::json::value* RecordReader::optional(std::string_view key) const {
  const boost::json::value* value = object_->if_contains(key);
  return value && !value->is_null() ? value : nullptr;
}

std::string RecordReader::text(std::string_view key) const { return textOf(required(key), pathOf(key)); }

std::optional<std::string> RecordReader::optionalText(std::string_view key) const {
  const boost::json::value* value = optional(key);
  if (!value) return std::nullopt;
  return textOf(*value, pathOf(key));
}

std::int64_t RecordReader::integer(std::string_view key) const { return integerOf(required(key), pathOf(key)); }

std::optional<std::int64_t> RecordReader::optionalInteger(std::string_view key) const {
  const boost::json::value* value = optional(key);
  if (!value) return std::nullopt;
  return integerOf(*value, pathOf(key));
}

double RecordReader::number(std::string_view key) const {
  const boost::json::value& value = required(key);
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  fail(pathOf(key), "expected a number");
}

bool RecordReader::boolean(std::string_view key) const { return booleanOf(required(key), pathOf(key)); }

std::optional<bool> RecordReader::optionalBoolean(std::string_view key) const {
  const boost::json::value* value = optional(key);
  if (!value) return std::nullopt;
  return booleanOf(*value, pathOf(key));
}

std::optional<std::int64_t> RecordReader::tolerantInteger(std::string_view key) const {
  const boost::json::value* value = optional(key);
  if (!value) return std::nullopt;
  // A JSON number goes through integerOf(), so 5.0 counts as 5; its DecodingError for 5.5 or an
  // oversized number becomes nothing here.
  if (value->is_number()) {
    try {
      return integerOf(*value, pathOf(key));
    } catch (const DecodingError&) {
      return std::nullopt;
    }
  }
  if (!value->is_string()) return std::nullopt;
  std::string_view text = value->get_string();
  if (text.empty()) return std::nullopt;
  // from_chars takes a "-" but not a "+"; a "+" before a "-" must not be read as one sign.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  // A lone "-" leaves no digits and gives nothing, as do " 5" and "1.0", which hold other
  // characters.
  const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Digits alone can still be too many: "9223372036854775808" is one past the range and comes back
  // with an error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::size_t RecordReader::arraySize(const boost::json::value& value, const std::string& path) {
  if (!value.is_array()) fail(path, "expected a list");
  return value.get_array().size();
}

// The index is not checked here; readList() calls arraySize() first and stays below its count.
const boost::json::value& RecordReader::element(const boost::json::value& value, std::size_t index) {
  return value.get_array()[index];
}

}  // namespace Nimbrel::VideoAPI
