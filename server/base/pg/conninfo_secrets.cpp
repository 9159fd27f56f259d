#include "server/base/pg/conninfo_secrets.hpp"

#include "lib/percent/percent.hpp"

#include <algorithm>
#include <array>

namespace Pavona::Pg {

namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 2> kSchemes = {"postgresql://", "postgres://"};
// Where libpq splits a URL, and so where a password written without percent-encoding is cut
// into the user, host, port and database it reports.
constexpr std::string_view kSeparators = "/@:?&=,[]";
constexpr std::size_t kShortestPiece = 3;
constexpr std::string_view kBlanks = " \t\n\r\f\v";

std::string_view after_scheme(std::string_view text) {
  for (std::string_view scheme : kSchemes)
    if (text.starts_with(scheme)) return text.substr(scheme.size());
  return {};
}

bool is_url(std::string_view text) {
  return std::any_of(kSchemes.begin(), kSchemes.end(),
                     [&](std::string_view scheme) { return text.starts_with(scheme); });
}

// A value of a key=value string from `pos`: quoted with '...' or bare up to a blank, a
// backslash escaping the next character either way. Gives the value as libpq reads it and
// moves `pos` past it.
std::string keyword_value(std::string_view text, std::size_t& pos) {
  std::string value;
  const bool quoted = pos < text.size() && text[pos] == '\'';
  if (quoted) ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (quoted ? c == '\'' : kBlanks.find(c) != std::string_view::npos) break;
    if (c == '\\' && pos + 1 < text.size()) ++pos;
    value += text[pos++];
  }
  if (quoted && pos < text.size()) ++pos;
  return value;
}

}  // namespace

ConninfoSecrets::ConninfoSecrets(std::string_view conninfo) {
  if (is_url(conninfo))
    add_url(after_scheme(conninfo));
  else
    add_keywords(conninfo);
}

void ConninfoSecrets::add_url(std::string_view rest) {
  // libpq takes the user information up to the first "@" met before any "/"; a password
  // holding "/" or "@" unencoded ends elsewhere for the writer, at the last "@" before the
  // query. Both count.
  std::vector<std::string_view> userinfos;
  const std::size_t first_stop = rest.find_first_of("@/");
  if (first_stop != std::string_view::npos && rest[first_stop] == '@') userinfos.push_back(rest.substr(0, first_stop));
  std::size_t query = rest.find('?');
  if (const std::size_t first_at = rest.find('@'); first_at != std::string_view::npos) {
    query = rest.find('?', first_at);
    userinfos.push_back(rest.substr(0, rest.substr(0, query).rfind('@')));
  }
  // Without a password the user information is a user name, which is no secret.
  for (std::string_view userinfo : userinfos) {
    const std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) continue;
    add(userinfo);
    add(Percent::decode(userinfo));
    add_password(userinfo.substr(colon + 1));
  }
  if (query == std::string_view::npos) return;
  std::string_view parameters = rest.substr(query + 1);
  while (!parameters.empty()) {
    const std::size_t amp = parameters.find('&');
    const std::string_view parameter = parameters.substr(0, amp);
    parameters = amp == std::string_view::npos ? "" : parameters.substr(amp + 1);
    const std::size_t eq = parameter.find('=');
    if (eq != std::string_view::npos && Percent::decode(parameter.substr(0, eq)) == "password")
      add_password(parameter.substr(eq + 1));
  }
}

void ConninfoSecrets::add_keywords(std::string_view conninfo) {
  std::size_t pos = 0;
  while (pos < conninfo.size()) {
    pos = conninfo.find_first_not_of(kBlanks, pos);
    if (pos == std::string_view::npos) break;
    const std::size_t keyword_end = conninfo.find_first_of("= \t\n\r\f\v", pos);
    if (keyword_end == std::string_view::npos) break;
    const std::string_view keyword = conninfo.substr(pos, keyword_end - pos);
    pos = conninfo.find_first_not_of(kBlanks, keyword_end);
    if (pos == std::string_view::npos || conninfo[pos] != '=') break;
    pos = conninfo.find_first_not_of(kBlanks, pos + 1);
    if (pos == std::string_view::npos) break;
    const std::size_t value_start = pos;
    const std::string value = keyword_value(conninfo, pos);
    if (keyword == "password") {
      add(conninfo.substr(value_start, pos - value_start));
      add_password(value);
    } else if (is_url(value)) {
      // A dbname may itself be a URL.
      add_url(after_scheme(value));
    }
  }
}

void ConninfoSecrets::add(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.emplace_back(secret);
}

void ConninfoSecrets::add_password(std::string_view password) {
  add(password);
  add(Percent::decode(password));
  std::size_t start = 0;
  while (start < password.size()) {
    std::size_t end = password.find_first_of(kSeparators, start);
    if (end == std::string_view::npos) end = password.size();
    const std::string_view piece = password.substr(start, end - start);
    if (piece.size() >= kShortestPiece && piece.size() < password.size()) {
      add(piece);
      add(Percent::decode(piece));
    }
    start = end + 1;
  }
}

std::string ConninfoSecrets::redact(std::string_view message) const {
  std::vector<std::string_view> longest_first(secrets_.begin(), secrets_.end());
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out(message);
  for (std::string_view secret : longest_first) {
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + kMask.size()))
      out.replace(at, secret.size(), kMask);
  }
  return out;
}

}  // namespace Pavona::Pg
