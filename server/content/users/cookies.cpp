/*
 * Builds the SID and PREFS cookies through one shared helper, and turns a PREFS value back into
 * preferences. The secure_cookies flag belongs to the caller and is passed by reference, so a
 * change made for one cookie carries over to those made later with the same flag.
 */
#include "server/content/users/cookies.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/text/clock.hpp"

#include <chrono>

namespace Pavona {

namespace {

// The same day and time two years on; 29 February falls back to 28 February.
Time two_years_from(Time now) {
  using namespace std::chrono;
  // Splits off the time of day, since calendar arithmetic works on whole days; it is added back at
  // the end.
  const sys_days day = floor<days>(now);
  year_month_day date(day);
  date += years(2);
  // 29 February 2024 plus two years gives 29 February 2026, which does not exist; the month's last
  // day, the 28th, replaces it.
  if (!date.ok()) date = date.year() / date.month() / last;
  return sys_days(date) + (now - day);
}

Web::SetCookie cookie(std::optional<std::string_view> domain, std::string_view name, std::string value,
                      bool& secure_cookies) {
  if (domain) {
    const std::size_t dot = domain->rfind('.');
    const std::string_view last_label = dot == std::string_view::npos ? *domain : domain->substr(dot + 1);
    // Must come before made.secure is set, so that this cookie too goes without Secure. For
    // "shop.i2p" the last label is "i2p"; a domain without a dot is its own last label.
    if (last_label == "i2p") secure_cookies = false;
  }
  Web::SetCookie made;
  made.name = name;
  made.value = std::move(value);
  if (domain) made.domain = std::string(*domain);
  made.expires = two_years_from(current_time());
  made.secure = secure_cookies;
  made.same_site = Web::SameSite::Lax;
  return made;
}

}  // namespace

Web::SetCookie User::Cookies::sid(std::optional<std::string_view> domain, std::string_view sid, bool& secure_cookies) {
  Web::SetCookie made = cookie(domain, "SID", std::string(sid), secure_cookies);
  made.http_only = true;
  return made;
}

Web::SetCookie User::Cookies::prefs(std::optional<std::string_view> domain, const Users::Preferences& preferences,
                                    bool& secure_cookies) {
  return cookie(domain, "PREFS", Percent::form_encode(preferences.to_json()), secure_cookies);
}

Users::Preferences User::Cookies::read_prefs(std::string_view value) {
  return Users::Preferences::from_stored_json(Percent::form_decode(value));
}

}  // namespace Pavona
