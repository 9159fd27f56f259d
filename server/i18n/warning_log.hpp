#pragma once
// Where the translation lookup writes its warnings ("i18n: Missing translation key ...").
#include <functional>
#include <string>
#include <string_view>

namespace I18n {

struct WarningLog {
  // Asked before a warning is formatted; a warning is written only when it says yes.
  // Unset means yes.
  std::function<bool()> enabled;
  // Writes one warning line. Unset drops warnings.
  std::function<void(std::string_view message)> write;
};

// The program points this at its logger's warn level. Until then warnings are dropped.
void set_warning_log(WarningLog log);

// Writes the warning that `make_message` formats, if the log is set and enabled.
void warn(const std::function<std::string()>& make_message);

}  // namespace I18n
