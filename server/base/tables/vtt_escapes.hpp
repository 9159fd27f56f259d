#pragma once
// Characters that a WebVTT cue text cannot carry as they are.
#include <array>
#include <string>
#include <string_view>

namespace Pavona::Tables {

struct VttEscape {
  char32_t character;
  std::string_view replacement;
};

// "&", "<", ">", the left-to-right and right-to-left marks and the no-break space, each with
// the character reference that stands for it in a cue text.
extern const std::array<VttEscape, 6> VTT_ESCAPES;

// The UTF-8 cue text with every character of VTT_ESCAPES replaced by its reference, in one
// pass: a reference that was written is not scanned again, so "&" becomes "&amp;" and "&lt;"
// becomes "&amp;lt;". Every other byte, quotes and invalid UTF-8 included, is kept.
std::string escape_vtt(std::string_view cue_text);

}  // namespace Pavona::Tables
