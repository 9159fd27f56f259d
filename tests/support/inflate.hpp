#pragma once
// Unpacks a whole compressed body in the tests: a gzip stream (RFC 1952) or raw deflate data
// (RFC 1951). Throws std::runtime_error for a stream that is broken or cut short.
#include <string>

namespace TestSupport {

enum class Packing { Gzip, RawDeflate };

std::string inflated(const std::string& packed, Packing packing);

}  // namespace TestSupport
