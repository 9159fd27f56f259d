#pragma once
// The token manager's view: the account's sessions, newest first, each by the digest of its id
// with its age and a form revoking it.
#include "server/content/database/session_ids.hpp"
#include "server/pages/kit/html.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Frontend {

struct TokenManagerPage {
  std::vector<Database::SessionIDs::Session> sessions;
  std::optional<std::string> current;  // the digest of the browser's own session
  std::string preferences_href;
  std::string current_page;  // form-encoded, as the request context holds it
  std::string csrf_token;    // the session's token covering ":token_ajax"
};

Html::Markup token_manager_view(std::string_view locale, const TokenManagerPage& page);

}  // namespace Pavona::Frontend
