#pragma once
// The report of an exception: the one text that the JSON error objects
// (server/web/error_json/error_json.hpp) and the HTML crash page (server/pages/layout/error_pages.hpp)
// both show.
#include <exception>
#include <string>

namespace Pavona {

// The report of an exception: its message, a blank, its class name in parentheses and a line
// feed; then, for an exception nested in it (std::nested_exception), "Caused by: " and the
// report of that one. The server keeps no stack frames, so the report has no frame lines. A
// message that quotes outside text is shown as valid UTF-8 (Json::valid_utf8).
std::string exception_report(const std::exception& error);

// The class name shown for an exception: the server's own name for its errors
// (ServerException::type_name), otherwise the demangled C++ type.
std::string exception_class_name(const std::exception& error);

}  // namespace Pavona
