#pragma once
// Finding and starting the desktop application from its browser host.
//
// Installation layout: the host executable OrvelBrowserBridge is installed in the same
// folder as the application executable `nimbrel` (the installation's program folder, for
// example /opt/nimbrel/bin). A host anywhere else is not part of an installation and
// refuses every request.
#include <filesystem>
#include <optional>
#include <string_view>

namespace Orvel::Bridge::ApplicationLauncher {

inline constexpr std::string_view applicationName = "nimbrel";

// The argument that asks the application to take a request without coming to the front.
inline constexpr std::string_view backgroundOption = "--background";

// The application executable beside this process's own executable (/proc/self/exe, so
// symbolic links are resolved); nullopt when there is no executable regular file of that
// name.
std::optional<std::filesystem::path> locate();

// Starts `application` as a process of its own session, detached from this one, with its
// standard streams on /dev/null: with no argument when `activate`, else with
// backgroundOption. A running application that keeps one instance takes the start as a
// request to look at its inbox. Returns once the program has been executed; throws
// std::system_error when it could not be.
void open(const std::filesystem::path& application, bool activate);

}  // namespace Orvel::Bridge::ApplicationLauncher
