#pragma once

#include <string_view>

namespace Pavona::Frontend {

// The video.js translation for the page's `locale` ("de", "pt-BR", "sr_Cyrl"): the code of the
// file under "/videojs/video.js/lang/" that video.js ships, the same code or, failing that, the
// first one of the same language ("pt" is "pt-BR", "sr_Cyrl" is "sr"); empty for English and
// for a language video.js does not speak, whose player keeps its own English texts.
std::string_view player_language(std::string_view locale);

}  // namespace Pavona::Frontend
