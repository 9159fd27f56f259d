#pragma once
// Decoding JSON that the application reads back from disk or from a peer, with bounds that
// hold whatever the input: a size limit checked before parsing and a nesting limit on the
// result (the parser of lib/json stops far deeper nesting itself). Parsing is linear in the
// input, so the size bound also bounds the time.
#include <boost/json/value.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace Nimbrel::Platform {

struct JsonLimits {
  std::size_t maxBytes = 1 << 20;
  std::size_t maxDepth = 32;
};

class JsonDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One JSON document, strictly: UTF-8 only, no comments, no trailing commas, no duplicate
// member names, nothing after the value. Throws JsonDecodeError.
boost::json::value decodeJson(std::string_view text, const JsonLimits& limits = {});

}  // namespace Nimbrel::Platform
