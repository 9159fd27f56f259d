#pragma once
// Answer headers for the proxies' header tests: those that belong to the origin serving an
// answer, which a hostile upstream sends to take over this server's origin, and those of the
// content itself, which every proxy route passes on.
#include "server/base/web/iequals.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace MediaTest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// None of these may reach the client from an upstream. Location is left out: the playback
// routes turn an upstream's Location into a redirect of their own.
inline const HeaderList kOriginHeaders = {
    {"Set-Cookie", "SID=attacker; Path=/; HttpOnly"},
    {"set-cookie", "PREFS=%7B%7D; Path=/"},
    {"Set-Cookie2", "SID=attacker"},
    {"Content-Security-Policy", "default-src *; script-src * 'unsafe-inline'"},
    {"Content-Security-Policy-Report-Only", "default-src *"},
    {"Strict-Transport-Security", "max-age=0"},
    {"Public-Key-Pins", "pin-sha256=\"AAAA\"; max-age=1"},
    {"Alt-Svc", "h3=\":443\""},
    {"Clear-Site-Data", "\"cookies\", \"storage\""},
    {"Access-Control-Allow-Origin", "https://evil.example"},
    {"Access-Control-Allow-Credentials", "true"},
    {"ACCESS-CONTROL-EXPOSE-HEADERS", "*"},
    {"Refresh", "0; url=https://evil.example/"},
    {"Server-Timing", "db;dur=53"},
    {"Report-To", "{\"group\":\"g\",\"endpoints\":[{\"url\":\"https://evil.example/r\"}]}"},
    {"NEL", "{\"report_to\":\"g\",\"max_age\":1}"},
    {"X-Frame-Options", "ALLOWALL"},
    {"X-Content-Type-Options", "sniff"},
    {"Referrer-Policy", "unsafe-url"},
    {"Permissions-Policy", "camera=*"},
    {"Cross-Origin-Opener-Policy", "unsafe-none"},
    {"Service-Worker-Allowed", "/"},
    {"WWW-Authenticate", "Basic realm=\"sign in\""},
    {"Server", "upstream"},
};

// A redirect away from this server.
inline const std::pair<std::string, std::string> kForeignLocation{"Location", "https://evil.example/"};

// Headers of the content, passed on as the upstream sent them.
inline const HeaderList kContentHeaders = {
    {"Cache-Control", "public, max-age=7200"},
    {"ETag", "\"content-1\""},
    {"Last-Modified", "Wed, 21 Oct 2026 07:28:00 GMT"},
    {"X-Content-Note", "kept"},
};

// `lists` one after the other.
inline HeaderList joined(std::initializer_list<HeaderList> lists) {
  HeaderList out;
  for (const HeaderList& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// The lines of `headers` as they go on the wire, each ending in CRLF.
inline std::string header_lines(const HeaderList& headers) {
  std::string out;
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out;
}

namespace detail {
inline bool has(const HeaderList& headers, const std::pair<std::string, std::string>& field) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
    return Pavona::Web::iequals(h.first, field.first) && h.second == field.second;
  });
}
}  // namespace detail

// The fields of `sent` that an answer's `headers` carry with the value the upstream gave:
// a route or this server may set a name of its own, never pass the upstream's on.
inline HeaderList passed_on(const HeaderList& headers, const HeaderList& sent) {
  HeaderList out;
  for (const auto& field : sent)
    if (detail::has(headers, field)) out.push_back(field);
  return out;
}

// The fields of kContentHeaders that `headers` lack.
inline HeaderList missing_content(const HeaderList& headers) {
  HeaderList out;
  for (const auto& field : kContentHeaders)
    if (!detail::has(headers, field)) out.push_back(field);
  return out;
}

}  // namespace MediaTest
