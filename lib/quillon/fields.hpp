#pragma once
// The fields of one protobuf message as they stand on the wire, read without guessing what a
// length-delimited field holds: for callers that know which fields they want and how to read
// them (ids as text, a nested message, a token inside a field).
#include <cstdint>
#include <string_view>
#include <vector>

namespace Quillon {

struct WireField {
  std::uint32_t number = 0;
  unsigned wire_type = 0;   // 0 varint, 1 64-bit, 2 length-delimited, 5 32-bit
  std::uint64_t value = 0;  // a varint's value, or the fixed-size value's bits
  std::string_view bytes;   // a length-delimited field's bytes, a view into the message
};

// Reads protobuf wire units one at a time from a view.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  bool done() const { return pos_ >= bytes_.size(); }

  // The next field key; false when the bytes end inside it. DecodeError for a key longer
  // than a varint may be.
  bool read_key(std::uint64_t& key);
  // DecodeError ("End of file reached", "Invalid varint").
  std::uint64_t read_varint();
  // The next `count` bytes; DecodeError when fewer are left.
  std::string_view read_bytes(std::size_t count);
  // A length and that many bytes; DecodeError past kMaxFieldSize or the end.
  std::string_view read_length_delimited();

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Every field of the message in wire order. A key cut short at the end ends the message, as
// the tagged-map reader has it. DecodeError for any other damage (a value cut short, an
// unknown wire type, a field past kMaxFieldSize), OverflowError for a field number beyond 31
// bits. The views point into `message`.
std::vector<WireField> read_fields(std::string_view message);

}  // namespace Quillon
