#pragma once
// How the start-up reports an error that no step handles.
#include <exception>
#include <string>

namespace Pavona::Startup {

// "Unhandled exception: <message> (<kind>)", the kind being the exception's type name
// ("Pavona::LocaleFileError", "std::system_error").
std::string unhandled_error_text(std::exception_ptr error);

// Writes that text and a line break on standard error.
void report_unhandled(std::exception_ptr error);

}  // namespace Pavona::Startup
