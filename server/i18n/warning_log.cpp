/*
 * Keeps one process-wide log and has a message formatted only after the log proves to be set and
 * enabled.
 */
#include "server/i18n/warning_log.hpp"

#include <string>
#include <utility>

namespace I18n {
namespace {

WarningLog& current() {
  // Built on first use, so even a call during static initialisation finds it constructed.
  static WarningLog log;
  return log;
}

}  // namespace

void set_warning_log(WarningLog log) { current() = std::move(log); }

void warn(const std::function<std::string()>& make_message) {
  const WarningLog& log = current();
  if (!log.write) return;
  if (log.enabled && !log.enabled()) return;
  log.write(make_message());
}

}  // namespace I18n
