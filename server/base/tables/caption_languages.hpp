#pragma once
// The caption languages a user can prefer, by the names the platform gives its tracks.
#include <array>
#include <string_view>

namespace Pavona::Tables {

// The choices of the preferences page's caption-language settings, in the order it offers
// them. The first entry, the empty text, stands for no preferred caption language.
extern const std::array<std::string_view, 131> CAPTION_LANGUAGE_NAMES;

}  // namespace Pavona::Tables
