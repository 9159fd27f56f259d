#pragma once
// The views of the account maintenance pages: each a form posting to its route with the back
// target, and the form's token in a hidden field.
#include "server/base/i18n/text_key.hpp"
#include "server/pages/kit/html.hpp"

#include <string_view>

namespace Pavona::Frontend {

// The current password and the new one twice, with the account's user id in a hidden field
// for password managers (the action does not read it).
Html::Markup change_password_view(std::string_view locale, std::string_view user_id, std::string_view action,
                                  std::string_view token);

// A question with Yes (posting `action` with the submit value `name`) and No (a link to the
// back target); `question` is a translation key's text.
struct Confirmation {
  I18n::Key question;
  std::string_view name;
};
Html::Markup confirmation_view(std::string_view locale, const Confirmation& confirmation, std::string_view action,
                               std::string_view back, std::string_view token);

}  // namespace Pavona::Frontend
