#pragma once
// A field of the platform's answers that no reader understood. The readers leave such a field
// empty and the answer is served without it; the log says so once per kind of field, so that a
// page of fifty odd dates writes one line, not fifty.
#include <string_view>

namespace Pavona {

// Logs (level Warn) the first unreadable text of each `kind` ("publication date", "comment
// time") in this process, cut to a short length with control characters replaced; later ones
// of the same kind are not logged.
void note_unreadable(std::string_view kind, std::string_view text);

}  // namespace Pavona
