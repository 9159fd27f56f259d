/*
 * Reads cookies leniently and writes them strictly. Request parsing splits the Cookie headers into
 * trimmed views without checking their characters, while building a Set-Cookie value throws on a
 * name, value or attribute that would break its syntax. Reading copies no text, so its results
 * hold only while the Headers behind them stay unchanged. A lookup by name parses all Cookie
 * headers anew on each call.
 */
#include "server/base/web/cookie.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace Pavona::Web {

namespace {

// cookie-octet = %x21 / %x23-2B / %x2D-3A / %x3C-5B / %x5D-7E
bool is_cookie_octet(char c) {
  // As unsigned char, a byte of 0x80 or more compares above 0x7E and is refused, whether or not
  // plain char is signed.
  const auto b = static_cast<unsigned char>(c);
  return b == 0x21 || (b >= 0x23 && b <= 0x2B) || (b >= 0x2D && b <= 0x3A) || (b >= 0x3C && b <= 0x5B) ||
         (b >= 0x5D && b <= 0x7E);
}

// Looser than a cookie value: blanks, commas, quotes and bytes from 0x80 up pass, and so does an
// empty text.
bool is_attribute_value(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == ';') return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", without strftime and its locale.
std::string http_date(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Sunday stands first because c_encoding() counts from Sunday as 0; months count from 1, hence
  // the - 1 at their lookup.
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // floor rounds towards the past even for times before 1970, so the time left after taking off
  // the day is never negative.
  const sys_seconds seconds = floor<std::chrono::seconds>(time);
  const sys_days day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday(day).c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text;
}

std::string_view same_site_name(SameSite same_site) {
  switch (same_site) {
    case SameSite::Lax: return "Lax";
    case SameSite::Strict: return "Strict";
    case SameSite::None: return "None";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Lax";
}

}  // namespace

bool is_cookie_value(std::string_view value) {
  // The size test keeps a lone quote from serving as both ends. "ab" in quotes is checked as ab,
  // and "" in quotes passes as empty; a quote left inside fails below.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  for (char c : value)
    if (!is_cookie_octet(c)) return false;
  return true;
}

std::vector<RequestCookie> request_cookies(const Headers& headers) {
  std::vector<RequestCookie> cookies;
  for (std::string_view line : headers.get_all("Cookie")) {
    while (!line.empty()) {
      const std::size_t end = line.find(';');
      const std::string_view piece = trimmed(line.substr(0, end));
      // The line advances before the checks, so that a skipped piece cannot be read again. "a=1;
      // b; =x; c=d=e" gives (a, 1) and (c, "d=e"): only the first "=" of a piece separates.
      line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
      const std::size_t equals = piece.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view name = trimmed(piece.substr(0, equals));
      if (name.empty()) continue;
      cookies.push_back({name, trimmed(piece.substr(equals + 1))});
    }
  }
  return cookies;
}

// Names compare byte for byte here, case included, unlike the name of the header that carries
// them.
std::optional<std::string_view> cookie_value(const Headers& headers, std::string_view name) {
  for (const RequestCookie& cookie : request_cookies(headers))
    if (cookie.name == name) return cookie.value;
  return std::nullopt;
}

std::string SetCookie::header_value() const {
  // Every check runs before any text is built. They keep ";" and line breaks out of the parts the
  // caller supplies, so the separators written below are the only ones.
  if (!is_token(name)) throw std::invalid_argument("Invalid cookie name");
  if (!is_cookie_value(value)) throw std::invalid_argument("Invalid cookie value");
  if ((domain && !is_attribute_value(*domain)) || (path && !is_attribute_value(*path)))
    throw std::invalid_argument("Invalid cookie attribute");
  std::string text = name + "=" + value;
  if (domain) text += "; Domain=" + *domain;
  if (path) text += "; Path=" + *path;
  if (expires) text += "; Expires=" + http_date(*expires);
  if (secure) text += "; Secure";
  if (http_only) text += "; HttpOnly";
  if (same_site) (text += "; SameSite=") += same_site_name(*same_site);
  return text;
}

}  // namespace Pavona::Web
