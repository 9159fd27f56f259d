// Any::from_io: protobuf bytes to decoded tagged maps.
#include "lib/quillon/any.hpp"

#include "lib/percent/percent.hpp"
#include "lib/quillon/base64.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/fields.hpp"
#include "lib/quillon/limits.hpp"

#include <cstring>
#include <limits>

namespace Quillon {

namespace {

// Valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) without control
// characters other than tab, line feed and carriage return.
bool is_text(std::string_view bytes) {
  // Each pass consumes one whole character, so i always stands on a lead byte at the top of the
  // loop.
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return false;
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds for the second byte only. A lead of 0xe0 followed by 0x80 would be an overlong form,
    // so low rises to 0xa0; later bytes use the full range 0x80 to 0xbf.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    // Must come before the reads below, which index up to i + length - 1; a character cut off by
    // the end makes the bytes no text.
    if (i + length > bytes.size()) return false;
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < 0x80 || next > 0xbf) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

// Reads the fields of one message. Friend of TaggedMap, whose keys it makes unique.
class Reader {
 public:
  // Keeps a view, not a copy: the bytes must outlive the Reader. depth is 0 for the outermost
  // message and grows by one with each nested one.
  Reader(std::string_view bytes, int depth) : wire_(bytes), depth_(depth) {}

  // Appends the fields to `out` until the bytes end. A key cut short ends reading quietly;
  // any other damage throws, leaving the fields before it in `out`.
  void read_message(TaggedMap& out) {
    std::size_t position = 0;
    while (!wire_.done()) {
      std::uint64_t key = 0;
      bool whole = wire_.read_key(key);
      if (!whole) return;
      // The low three bits of a key are the wire type, the rest the field number: 18 is field 2
      // with wire type 2.
      std::uint64_t field = key >> 3;
      if (field > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw OverflowError("Field number out of range");
      }
      std::string_view type;
      // Sets type as well as the value, so it has to run before the name is put together.
      Any value = read_value(static_cast<unsigned>(key & 7), type);
      // A field 1 that occurs twice at the start of a message gives "1:0:varint" and "1:1:varint".
      // The position counts all fields, not those of one number.
      std::string name = std::to_string(field);
      name += ':';
      name += std::to_string(position);
      name += ':';
      name += type;
      out.append(std::move(name), std::move(value));
      ++position;
    }
  }

 private:
  // type is pointed at string literals only, so the view stays valid after the return. Wire types
  // other than 0, 1, 2 and 5 throw.
  Any read_value(unsigned wire_type, std::string_view& type) {
    switch (wire_type) {
      case 0: type = "varint"; return Any(static_cast<std::int64_t>(wire_.read_varint()));
      case 1: {
        type = "float64";
        std::string_view raw = wire_.read_bytes(8);
        std::uint64_t bits = 0;
        // The wire holds the low byte first, so the bytes are gathered from the last to the first,
        // whatever the byte order of the machine.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(raw[i]);
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        return Any(number);
      }
      case 5: {
        type = "float32";
        std::string_view raw = wire_.read_bytes(4);
        std::uint32_t bits = 0;
        // As above with four bytes: 00 00 80 3f gives 0x3f800000, which is 1.0.
        for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(raw[i]);
        float number = 0;
        std::memcpy(&number, &bits, sizeof number);
        // Every float has an exact double, so writing the value as "float32" again gives back the
        // same number.
        return Any(static_cast<double>(number));
      }
      case 2: return read_length_delimited(type);
      default: throw DecodeError("Invalid type " + std::to_string(wire_type));
    }
  }

  Any read_length_delimited(std::string_view& type) {
    std::string_view bytes = wire_.read_length_delimited();
    // Empty bytes would pass is_text and decode as an empty message, so without this case every
    // empty field would come out as "base64".
    if (bytes.empty()) {
      type = "string";
      return Any(std::string());
    }
    if (is_text(bytes)) {
      // Tokens nest tokens as text, sometimes form-encoded once or twice on the way.
      try {
        // "CAE=" decodes to 08 01, field 1 with the varint 1, and so becomes a map. Escapes are
        // undone twice: "%253D" turns into "%3D", then "=". The decoded strings are temporaries
        // that live until this statement ends, which is enough because the nested map copies what
        // it keeps.
        TaggedMap nested = read_nested(base64_decode(Percent::form_decode(Percent::form_decode(bytes))));
        type = "base64";
        return Any(std::move(nested));
      } catch (const DepthError&) {
        throw;
      } catch (const Error&) {
        type = "string";
        return Any(std::string(bytes));
      }
    }
    // Any damage inside means the guess was wrong and the bytes are kept raw. Fields read before
    // the damage vanish with the nested map.
    try {
      TaggedMap nested = read_nested(bytes);
      type = "embedded";
      return Any(std::move(nested));
    } catch (const DepthError&) {
      throw;
    } catch (const Error&) {
      type = "bytes";
      return Any(Bytes(bytes.begin(), bytes.end()));
    }
  }

  // Checks the depth before reading anything, which bounds the recursion through read_message. The
  // nested Reader counts its positions from 0 again.
  TaggedMap read_nested(std::string_view bytes) const {
    if (depth_ + 1 > kMaxDepth) throw DepthError();
    TaggedMap nested;
    Reader reader(bytes, depth_ + 1);
    reader.read_message(nested);
    return nested;
  }

  WireReader wire_;
  int depth_;
};

Any Any::from_io(std::string_view bytes, bool ignore_errors) {
  // Declared outside the try so that the fields appended before a failure survive it and can be
  // returned.
  TaggedMap map;
  try {
    Reader(bytes, 0).read_message(map);
  } catch (const Error&) {
    // Only the codec's own errors are dropped here; others, such as a failed allocation, pass
    // through even with ignore_errors.
    if (!ignore_errors) throw;
  }
  return Any(std::move(map));
}

}  // namespace Quillon
