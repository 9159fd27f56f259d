/*
 * Composes the exception messages, putting the line or the expression before the reason.
 * ParseError also keeps the line as a number.
 */
#include "lib/xml/error.hpp"

namespace Xml {

ParseError::ParseError(std::string_view reason, int line)
    : Error("XML parse error at line " + std::to_string(line) + ": " + std::string(reason)), line_(line) {}

XPathError::XPathError(std::string_view expression, std::string_view reason)
    : Error("XPath error in \"" + std::string(expression) + "\": " + std::string(reason)) {}

}  // namespace Xml
