/*
 * Splits one protobuf message into its fields without interpreting their contents. read_fields
 * drives a WireReader, whose one cursor moves forward with each read, so a key has to be read
 * before its value, and the key's low three bits choose the read that follows. Length-delimited
 * fields come out as views, so the message has to outlive the result.
 */
#include "lib/quillon/fields.hpp"

#include "lib/quillon/error.hpp"
#include "lib/quillon/limits.hpp"

#include <limits>
#include <string>

namespace Quillon {

// Running out of bytes returns false here but throws in read_varint; read_fields relies on the
// difference to end quietly at a cut-off key. The bytes 0x92 0x01 give 0x12 | 1 << 7 = 146, which
// is field 18 with wire type 2.
bool WireReader::read_key(std::uint64_t& key) {
  key = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos_ >= bytes_.size()) return false;
    auto byte = static_cast<unsigned char>(bytes_[pos_++]);
    key |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  throw DecodeError("Invalid varint");
}

std::uint64_t WireReader::read_varint() {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos_ >= bytes_.size()) throw DecodeError("End of file reached");
    auto byte = static_cast<unsigned char>(bytes_[pos_++]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  throw DecodeError("Invalid varint");
}

std::string_view WireReader::read_bytes(std::size_t count) {
  // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + count could for a
  // huge count.
  if (bytes_.size() - pos_ < count) throw DecodeError("End of file reached");
  std::string_view out = bytes_.substr(pos_, count);
  pos_ += count;
  return out;
}

std::string_view WireReader::read_length_delimited() {
  const std::uint64_t count = read_varint();
  // Tested on the full 64-bit value, before the cast to size_t could cut it down.
  if (count > kMaxFieldSize) throw DecodeError("Invalid size");
  return read_bytes(static_cast<std::size_t>(count));
}

std::vector<WireField> read_fields(std::string_view message) {
  std::vector<WireField> fields;
  WireReader reader(message);
  while (!reader.done()) {
    std::uint64_t key = 0;
    if (!reader.read_key(key)) break;
    if ((key >> 3) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      throw OverflowError("Field number out of range");
    }
    WireField field;
    field.number = static_cast<std::uint32_t>(key >> 3);
    field.wire_type = static_cast<unsigned>(key & 7);
    switch (field.wire_type) {
      case 0: field.value = reader.read_varint(); break;
      case 1:
      case 5: {
        const std::string_view raw = reader.read_bytes(field.wire_type == 1 ? 8 : 4);
        // Goes from the last byte to the first because fixed-size values are little-endian: 01 02
        // 00 00 gives 0x0201, that is 513.
        for (std::size_t i = raw.size(); i-- > 0;) field.value = field.value << 8 | static_cast<unsigned char>(raw[i]);
        break;
      }
      case 2: field.bytes = reader.read_length_delimited(); break;
      default: throw DecodeError("Invalid type " + std::to_string(field.wire_type));
    }
    fields.push_back(field);
  }
  return fields;
}

}  // namespace Quillon
