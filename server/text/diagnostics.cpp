/*
 * Keeps one process-wide log in a function-local static, which the setter replaces whole and both
 * functions below consult.
 */
#include "server/text/diagnostics.hpp"

namespace Pavona {
namespace {

DiagnosticLog& current() {
  static DiagnosticLog log;
  return log;
}

}  // namespace

void set_diagnostic_log(DiagnosticLog log) { current() = std::move(log); }

bool diagnostic_enabled(DiagnosticLevel level) {
  const DiagnosticLog& log = current();
  if (!log.write) return false;
  return !log.enabled || log.enabled(level);
}

// The level is not checked here; log_trace and log_debug ask first.
void write_diagnostic(DiagnosticLevel level, std::string_view line) {
  const DiagnosticLog& log = current();
  if (log.write) log.write(level, line);
}

}  // namespace Pavona
