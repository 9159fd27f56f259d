#pragma once
// The destination of the framework's ready and shutdown lines.
#include <cstdio>
#include <string>

namespace Pavona::Startup {

// Standard output when `output` is "STDOUT" in any letter case. Otherwise the file `output`,
// opened for appending and created with mode 0644, after its folder and every missing parent
// have been made (mode 0777 before the process's mask; existing folders stay as they are).
// The file stays open for the life of the process.
// Throws std::runtime_error "Unable to create directory '<folder>': <reason>" or
// "Unable to open '<path>': <reason>".
std::FILE* open_log_output(const std::string& output);

}  // namespace Pavona::Startup
