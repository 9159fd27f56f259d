#pragma once
// The failures of reading and writing JSON. Every one derives from Json::Error, so the edge of
// a request can answer them together; the message is meant to be shown as it is.
#include <boost/json/kind.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace Json {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text that is not JSON, or nests deeper than the parser allows. The message gives the
// line, the column and the byte offset where reading stopped.
class ParseError : public Error {
 public:
  ParseError(std::string reason, std::size_t line, std::size_t column, std::size_t offset);

  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  std::size_t offset() const { return offset_; }

 private:
  std::size_t line_;
  std::size_t column_;
  std::size_t offset_;
};

// A required member or element that is absent. The message names it:
// Missing hash key: "title"   or   Index out of bounds: 3
class MissingMember : public Error {
 public:
  explicit MissingMember(std::string_view key);
  explicit MissingMember(std::size_t index);
};

// A value of another kind than the caller expected, e.g.
// Expected string, got int64   or   "title": expected string, got int64
class TypeError : public Error {
 public:
  TypeError(boost::json::kind expected, boost::json::kind actual);
  TypeError(std::string_view key, boost::json::kind expected, boost::json::kind actual);
};

// A value that JSON cannot represent (NaN, an infinity).
class WriteError : public Error {
 public:
  using Error::Error;
};

// The name of a kind as the messages above use it: "null", "bool", "int64", "uint64",
// "double", "string", "array", "object".
std::string_view kind_name(boost::json::kind k);

}  // namespace Json
