// libFuzzer target for the tagged-map reader: the bytes come from users' query strings, both
// as raw protobuf and as token text. Any input must decode without a crash, whatever decodes
// must write back, and a strict read that succeeds must agree with the lenient one. The
// wire-level field reader must agree with the strict read on the number of fields.
#include "lib/quillon/any.hpp"
#include "lib/quillon/error.hpp"
#include "lib/quillon/fields.hpp"
#include "lib/quillon/token.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string encode(const Quillon::Any& map) {
  std::string bytes;
  Quillon::Any::from_json(Quillon::Any::cast_json(map), bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  Quillon::Any lenient = Quillon::Any::from_io(input, true);
  std::string rewritten = encode(lenient);

  try {
    Quillon::Any strict = Quillon::Any::from_io(input, false);
    // Compared as bytes: a NaN field is not equal to itself.
    if (encode(strict) != rewritten) std::abort();
    if (Quillon::read_fields(input).size() != strict.as_map().size()) std::abort();
  } catch (const Quillon::Error&) {
  }

  try {
    encode(Quillon::decode_token(input));
  } catch (const Quillon::Base64Error&) {
  }
  return 0;
}
