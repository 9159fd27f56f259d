// libFuzzer target for the community tokens that come from clients: a cursor sent back as
// `continuation`, a platform token read into a cursor, a post's browse parameters. Any input
// must give a cursor or a channel id, or be refused with the codec's errors or the size bound;
// a cursor must itself be readable text (URL-safe Base64) that goes back into a token.
#include "lib/quillon/error.hpp"
#include "lib/quillon/token.hpp"
#include "server/content/channels/community_cursor.hpp"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const std::string cursor = Pavona::extract_channel_community_cursor(input);
    for (char c : cursor) {
      const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '=';
      if (!base64) std::abort();
    }
    Quillon::decode_token(Pavona::community_continuation_token("UCfuzz", cursor));
  } catch (const Quillon::Error&) {
  } catch (const std::length_error&) {
    if (size <= Pavona::kMaxCommunityToken) std::abort();
  }
  try {
    Pavona::decode_ucid_from_post_protobuf(input);
  } catch (const Quillon::Error&) {
  } catch (const std::length_error&) {
    if (size <= Pavona::kMaxCommunityToken) std::abort();
  }
  return 0;
}
