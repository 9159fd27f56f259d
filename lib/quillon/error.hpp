#pragma once
// The failures of the tagged-map codec. Every one derives from Quillon::Error; the message
// is meant to be shown as it is.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Quillon {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key absent from a decoded map, or a type name absent from the wire-type table:
// Missing hash key: "3:1:base64"
class MissingKey : public Error {
 public:
  explicit MissingKey(std::string_view key);
};

// A value of another kind than the operation needs: a lookup into a value that is no map,
// a tagged-map member whose JSON value does not suit its type name.
class TypeError : public Error {
 public:
  using Error::Error;
};

// A number that does not fit where it goes: a "bytes" element outside 0 to 255, a float
// beyond 64 bits, a field number too large for its key.
class OverflowError : public Error {
 public:
  using Error::Error;
};

// Text that should have been a number or a tagged map: Invalid Int64: "x", Invalid value 3.
class ArgumentError : public Error {
 public:
  using Error::Error;
};

// Bytes that are not a protobuf message: "End of file reached", "Invalid size",
// "Invalid type 3", "Invalid varint".
class DecodeError : public Error {
 public:
  using Error::Error;
};

// Messages nested deeper than the codec follows. Tokens come from users' query strings, so
// the depth of what the codec reads (and writes) is bounded.
class DepthError : public Error {
 public:
  DepthError();
};

// Text that is not Base64.
class Base64Error : public Error {
 public:
  using Error::Error;
};

}  // namespace Quillon
