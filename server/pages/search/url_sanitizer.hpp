#pragma once
// Links to the platform typed into the search box, turned into the matching local page.
#include "server/base/web/query_params.hpp"

#include <string>
#include <string_view>

namespace Pavona::UrlSanitizer {

enum class Kind { Watch, Channel, Playlist, Search };

// Whether the typed text is a link to the platform: from its first character, an optional
// "http://" or "https://", "www." and "m.", then the platform's main or short-link domain and
// "/". Case-sensitive.
bool is_platform_link(std::string_view text);

// The parameters `kind` keeps of a link's query, in the kind's order, each once with its last
// value.
Web::QueryParams copy_params(const Web::QueryParams& params, Kind kind);

// The local target of a platform link: "/" and the path pieces made only of ASCII letters,
// digits, "_" and "-", with the parameters the page kind (told by the first piece) keeps; a
// short link goes to "/watch" with "v" set to its first piece; any other host, or no piece
// kept, gives "/". The query is form-encoded, so the target is safe in a Location header.
std::string process(std::string_view text);

}  // namespace Pavona::UrlSanitizer
