#pragma once
// HTML descriptions back to plain text, for JSON answers.
#include <string>
#include <string_view>

namespace Pavona::Helpers {

// "<br>" and "<br/>" (exactly these) become line breaks; the rest is read as an HTML
// document and its text taken, tags dropped and character references decoded; line breaks
// and blanks are trimmed from both ends (tabs stay). Throws Xml::Error when the HTML parser
// gives no document.
std::string html_to_content(std::string_view html);

}  // namespace Pavona::Helpers
