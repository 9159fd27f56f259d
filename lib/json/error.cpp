/*
 * Composes the message texts of the JSON exceptions. Each constructor builds its whole message
 * before the Error base is initialised with it; ParseError also keeps its position as numbers, so
 * that callers need not parse the text.
 */
#include "lib/json/error.hpp"

namespace Json {

namespace {

std::string parse_message(const std::string& reason, std::size_t line, std::size_t column, std::size_t offset) {
  return "JSON parse error: " + reason + " at line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (byte " + std::to_string(offset) + ")";
}

// The key goes in without escaping, so a quote or line break inside it appears raw in the message.
std::string quoted(std::string_view key) {
  std::string out = "\"";
  out += key;
  out += '"';
  return out;
}

}  // namespace

ParseError::ParseError(std::string reason, std::size_t line, std::size_t column, std::size_t offset)
    : Error(parse_message(reason, line, column, offset)), line_(line), column_(column), offset_(offset) {}

MissingMember::MissingMember(std::string_view key) : Error("Missing hash key: " + quoted(key)) {}

MissingMember::MissingMember(std::size_t index) : Error("Index out of bounds: " + std::to_string(index)) {}

TypeError::TypeError(boost::json::kind expected, boost::json::kind actual)
    : Error("Expected " + std::string(kind_name(expected)) + ", got " + std::string(kind_name(actual))) {}

TypeError::TypeError(std::string_view key, boost::json::kind expected, boost::json::kind actual)
    : Error(quoted(key) + ": expected " + std::string(kind_name(expected)) + ", got " +
            std::string(kind_name(actual))) {}

// The views returned point to string literals, so they stay valid for the whole run.
std::string_view kind_name(boost::json::kind k) {
  switch (k) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "bool";
    case boost::json::kind::int64: return "int64";
    case boost::json::kind::uint64: return "uint64";
    case boost::json::kind::double_: return "double";
    case boost::json::kind::string: return "string";
    case boost::json::kind::array: return "array";
    case boost::json::kind::object: return "object";
  }
  // Reached only for a value that matches none of the cases above.
  return "unknown";
}

}  // namespace Json
