#pragma once
// The views of the preferences page and the data-control page.
#include "server/base/config/config.hpp"
#include "server/base/config/preferences.hpp"
#include "server/pages/kit/html.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Frontend {

// What the preferences page shows besides the preferences in force.
struct PreferencesPage {
  std::string_view locale;
  const Preferences& preferences;
  std::string_view action;  // the form's action, the back target carried on
  std::string_view back;    // the back target, for the data section's links
  std::string_view token;   // the session's form token; empty for a visitor
  bool signed_in = false;
  // The signed-in account's stored default playlist and its own playlists (id, title).
  std::optional<std::string> default_playlist;
  std::vector<std::pair<std::string, std::string>> playlists;
  // The running configuration, for the administrator section; none for anyone else.
  const Config* admin_config = nullptr;
  const Config& config;
  bool listens_with_tls = false;  // the server itself answers over TLS
  bool saved = false;             // the form was just saved: a notice says so above it
};

// One form posting to `action` with every preference: player, visual and miscellaneous
// sections; for an account also the subscription and data sections; for an administrator
// the server-wide settings between them.
Html::Markup preferences_view(const PreferencesPage& page);

// The import form (multipart, posting to `action`, its token in a hidden field first) with
// the seven kinds of file, and the three export links.
Html::Markup data_control_view(std::string_view locale, std::string_view action, std::string_view token);

}  // namespace Pavona::Frontend
