#pragma once
// The characters an XML 1.0 document may hold.
#include <string>
#include <string_view>

namespace Xml {

// `text` as XML 1.0 may hold it: what is not well-formed UTF-8, and the characters no XML
// document may hold even as a reference (C0 controls but tab, line feed and carriage return;
// U+FFFE and U+FFFF), each become U+FFFD. The rest is kept byte for byte.
std::string valid_characters(std::string_view text);

}  // namespace Xml
