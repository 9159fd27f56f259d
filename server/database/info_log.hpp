#pragma once
// Where this module writes its info lines (the table check's changes): one line each on
// standard output until the server's logger is put in its place.
#include <functional>
#include <string_view>

namespace Pavona::Database {

using InfoLog = std::function<void(std::string_view line)>;

// Replaces the destination; an empty function restores standard output.
void set_info_log(InfoLog log);
void log_info(std::string_view line);

}  // namespace Pavona::Database
