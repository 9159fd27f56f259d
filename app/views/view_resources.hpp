#pragma once
// The views' fixed resources (resources/views.gresource.xml): style sheets compiled into the
// library and registered with GIO on first use.
#include <string>
#include <string_view>

namespace Nimbrel::Views {

// The address of a file of the bundle: "theme.css" → "/app/orvel/Nimbrel/views/theme.css".
// Registers the bundle the first time.
std::string viewResource(std::string_view file);

// The bytes of a file of the bundle; aborts when the file is missing, as that is a build fault.
std::string viewResourceText(std::string_view file);

}  // namespace Nimbrel::Views
