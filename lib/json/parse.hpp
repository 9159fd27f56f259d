#pragma once
// Reading JSON text into a boost::json::value.
//
// Objects keep their members in the order of the text. To remove a member from an object
// use `stable_erase` (or Json::remove in lookup.hpp); `boost::json::object::erase` moves the
// last member into the hole and so reorders the object.
//
// Numbers are read exactly: a number with a fraction or exponent becomes the double nearest
// to its text (Boost.JSON's own reader can be one unit in the last place off), an integer
// that fits int64 or uint64 stays an integer, a larger one becomes a double.
#include <boost/json/value.hpp>

#include <cstddef>
#include <string_view>

namespace Json {

// The deepest nesting of arrays and objects that parse() accepts. The platform's answers
// nest a few hundred levels at most; the limit only stops hostile input.
inline constexpr std::size_t kMaxDepth = 4096;

// Parses one JSON document (surrounding white space allowed, nothing else after it).
// Throws ParseError naming the position of the fault; nesting beyond kMaxDepth is a
// ParseError too.
boost::json::value parse(std::string_view text);

// parse() for a document whose top level must be an object; throws TypeError otherwise.
boost::json::object parse_object(std::string_view text);

}  // namespace Json
