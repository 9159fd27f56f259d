#pragma once
// HTML escaping of text for element content and quoted attribute values.
#include <string>
#include <string_view>

namespace Pavona {

// Replaces exactly "&", "<", ">", '"' and "'" by "&amp;", "&lt;", "&gt;", "&quot;", "&#39;".
std::string html_escape(std::string_view text);
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace Pavona
