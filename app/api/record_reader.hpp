#pragma once
// Reading the records of the local server's answers strictly: a required key must be there,
// not null and of its type; an optional key may be missing or null, but when it holds a value
// of another type the record fails. Keys a record does not name are ignored. A failing element
// fails its list and with it the record. Failures are DecodingError naming where they are
// ("formatStreams[2].url: expected text").
#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::VideoAPI {

class DecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecordReader {
 public:
  // Throws DecodingError when `value` is no object. `path` names it in messages ("" for the
  // answer itself).
  RecordReader(const boost::json::value& value, std::string path);

  // Texts, whole numbers (integers, or numbers without a fraction, within 64 bits) and truth
  // values.
  std::string text(std::string_view key) const;
  std::optional<std::string> optionalText(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  // Any JSON number, as a double.
  double number(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;

  // A number written as a JSON number or as a decimal text (an optional "+" or "-" and one or
  // more ASCII digits, nothing else) within 64 bits; nothing for anything else. Never fails.
  std::optional<std::int64_t> tolerantInteger(std::string_view key) const;

  // Lists whose elements `read` turns into records: read(element, path of the element).
  template <class T, class Read>
  std::vector<T> list(std::string_view key, Read read) const {
    return readList<T>(required(key), pathOf(key), read);
  }
  template <class T, class Read>
  std::optional<std::vector<T>> optionalList(std::string_view key, Read read) const {
    const boost::json::value* value = optional(key);
    if (!value) return std::nullopt;
    return readList<T>(*value, pathOf(key), read);
  }

  // The elements of a JSON array, each read by `read`; DecodingError for anything but an array.
  template <class T, class Read>
  static std::vector<T> readList(const boost::json::value& value, const std::string& path, Read read) {
    const std::size_t count = arraySize(value, path);
    std::vector<T> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      items.push_back(read(element(value, i), path + "[" + std::to_string(i) + "]"));
    return items;
  }

 private:
  const boost::json::value& required(std::string_view key) const;
  // Nothing for a missing key or null.
  const boost::json::value* optional(std::string_view key) const;
  std::string pathOf(std::string_view key) const;
  static std::size_t arraySize(const boost::json::value& value, const std::string& path);
  static const boost::json::value& element(const boost::json::value& value, std::size_t index);

  const boost::json::object* object_;
  std::string path_;
};

}  // namespace Nimbrel::VideoAPI
