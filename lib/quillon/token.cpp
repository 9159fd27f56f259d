/*
 * Chains the codec steps: tagged map to protobuf bytes, to Base64, to form encoding; decoding
 * undoes them in reverse order.
 */
#include "lib/quillon/token.hpp"

#include "lib/percent/percent.hpp"
#include "lib/quillon/base64.hpp"

namespace Quillon {

std::string encode_token(const boost::json::value& tagged_map) {
  std::string bytes;
  Any::from_json(tagged_map, bytes);
  return Percent::form_encode(base64_url_encode(bytes));
}

Any decode_token(std::string_view token) { return Any::from_io(base64_decode(Percent::form_decode(token)), true); }

}  // namespace Quillon
