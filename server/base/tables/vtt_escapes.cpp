#include "server/base/tables/vtt_escapes.hpp"

#include "server/base/text/utf8.hpp"

namespace Pavona::Tables {

const std::array<VttEscape, 6> VTT_ESCAPES = {{
    {U'&', "&amp;"},
    {U'<', "&lt;"},
    {U'>', "&gt;"},
    {U'\u200E', "&lrm;"},
    {U'\u200F', "&rlm;"},
    {U'\u00A0', "&nbsp;"},
}};

namespace {

std::string to_utf8(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

struct EncodedEscape {
  std::string bytes;
  std::string_view replacement;
};

const std::array<EncodedEscape, VTT_ESCAPES.size()>& encoded_escapes() {
  static const auto table = [] {
    std::array<EncodedEscape, VTT_ESCAPES.size()> out;
    for (std::size_t i = 0; i < VTT_ESCAPES.size(); ++i) {
      out[i] = {to_utf8(VTT_ESCAPES[i].character), VTT_ESCAPES[i].replacement};
    }
    return out;
  }();
  return table;
}

}  // namespace

// UTF-8 never encodes one character as a part of another's bytes, so matching the encoded
// bytes at every position finds exactly the characters, without decoding the text.
std::string escape_vtt(std::string_view cue_text) {
  const auto& escapes = encoded_escapes();
  std::string out;
  out.reserve(cue_text.size());
  std::size_t i = 0;
  while (i < cue_text.size()) {
    std::string_view rest = cue_text.substr(i);
    const EncodedEscape* hit = nullptr;
    for (const auto& escape : escapes) {
      if (rest.starts_with(escape.bytes)) {
        hit = &escape;
        break;
      }
    }
    if (hit != nullptr) {
      out.append(hit->replacement);
      i += hit->bytes.size();
    } else {
      out.push_back(cue_text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace Pavona::Tables
