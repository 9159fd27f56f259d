#pragma once
// The sign-in page's view: one form through which a visitor signs in or registers, and the
// same form asking a new account's captcha.
#include "server/pages/kit/html.hpp"

#include <string>
#include <string_view>

namespace Pavona::Frontend {

// What the captcha form carries: the user id and password posted before (sent back in hidden
// fields with the answer), the clock picture as a data URL and its token.
struct CaptchaQuestion {
  std::string email;
  std::string password;
  std::string picture;
  std::string token;
};

inline constexpr std::string_view kLoginView = "user/login";

// The form posting to `action`: user id, password and one button to sign in or register; with
// a question, the hidden user id and password, the clock, its token and the answer field.
Html::Markup login_view(std::string_view locale, std::string_view action, const CaptchaQuestion* question = nullptr);

}  // namespace Pavona::Frontend
