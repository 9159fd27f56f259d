#include "server/web/pipeline/url_helpers.hpp"

#include "server/web/http/context.hpp"

#include <optional>

namespace Pavona {

namespace {

bool kept_in_referer(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '/':
    case '?':
    case '@':
    case '&':
    case '%':
    case '=':
    case '-':
    case '_':
    case '.':
    case ':':
    case ',':
    case '*':
    case '+': return true;
    default: return false;
  }
}

std::string referer_candidate(Http::Context& ctx, std::string_view fallback) {
  Http::Request& request = ctx.request();
  if (std::optional<std::string_view> param = request.query().get("referer")) return std::string(*param);
  if (std::optional<std::string> header = request.headers().joined("referer")) return *header;
  return std::string(fallback);
}

}  // namespace

std::string get_referer(Http::Context& ctx, std::string_view fallback, bool unroll) {
  Web::Url url = Web::Url::split(referer_candidate(ctx, fallback));
  // Each level's decoded value is shorter than the address that held it, so the loop ends
  // within the length of the request's own text.
  while (unroll) {
    std::optional<std::string> inner = url.query_param("referer");
    if (!inner) break;
    url = Web::Url::split(*inner);
  }

  std::string target = url.path.empty() ? std::string("/") : url.path;
  if (url.query && !url.query->empty()) target.append("?").append(*url.query);

  std::string referer = "/";
  bool leading = true;
  for (char c : target) {
    if (!kept_in_referer(c)) continue;
    // A backslash never survives the filter above, so only slashes can lead.
    if (leading && c == '/') continue;
    leading = false;
    referer.push_back(c);
  }
  if (referer == ctx.request().path()) return std::string(fallback);
  return referer;
}

}  // namespace Pavona
