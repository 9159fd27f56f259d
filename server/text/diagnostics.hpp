#pragma once
// Where the platform readers write their trace and debug lines ("extract_items: ...",
// "parse_item: ..."). The program points this at its logger; until then nothing is written
// and no line is formatted.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona {

enum class DiagnosticLevel { Trace = 1, Debug = 2 };

struct DiagnosticLog {
  // Asked before a line is formatted; unset means every level is wanted.
  std::function<bool(DiagnosticLevel)> enabled;
  // Writes one line. Unset drops every line.
  std::function<void(DiagnosticLevel, std::string_view)> write;
};

void set_diagnostic_log(DiagnosticLog log);

bool diagnostic_enabled(DiagnosticLevel level);
void write_diagnostic(DiagnosticLevel level, std::string_view line);

// Formats the line with `make` only when the level is wanted.
template <class Make>
void log_trace(Make&& make) {
  if (diagnostic_enabled(DiagnosticLevel::Trace)) {
    write_diagnostic(DiagnosticLevel::Trace, std::forward<Make>(make)());
  }
}

template <class Make>
void log_debug(Make&& make) {
  if (diagnostic_enabled(DiagnosticLevel::Debug)) {
    write_diagnostic(DiagnosticLevel::Debug, std::forward<Make>(make)());
  }
}

}  // namespace Pavona
