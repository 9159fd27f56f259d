/*
 * Recognises media hosts by matching the whole name, label by label. is_media_location applies the
 * same test to a parsed URL.
 */
#include "server/web/media/media_host.hpp"

#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/web/url.hpp"

namespace Pavona::Helpers {

namespace {

// RFC 1035's limit on a whole name.
constexpr std::size_t kMaxHostLength = 253;

bool label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Whether `labels` is one or more non-empty labels joined with ".".
bool is_labels(std::string_view labels) {
  if (labels.empty() || labels.front() == '.' || labels.back() == '.') return false;
  // Starting from "." lets one comparison catch empty labels, as in "a..b".
  char previous = '.';
  for (char c : labels) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!label_char(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

}  // namespace

bool is_media_host(std::string_view host) {
  if (host.size() > kMaxHostLength) return false;
  if (host == Addresses::kPlatformAlternativeMediaHost) return true;
  const std::string_view domain = Addresses::kPlatformMediaDomain;
  // Two more characters are the least a subdomain needs, as in "a."; the check also keeps the
  // subtractions below from wrapping around.
  if (host.size() < domain.size() + 2) return false;
  if (host.substr(host.size() - domain.size()) != domain) return false;
  const std::string_view rest = host.substr(0, host.size() - domain.size());
  // Without this dot, a different domain that merely ends in the same letters would pass.
  if (rest.back() != '.') return false;
  return is_labels(rest.substr(0, rest.size() - 1));
}

bool is_media_location(const Web::Url& location) {
  // Any explicit port in the parsed URL is refused, whatever its number.
  return location.scheme == "https" && !location.user && !location.password && !location.port && location.host &&
         is_media_host(*location.host);
}

std::string mirror_host(std::string_view fvip, std::string_view mirror) {
  std::string host = "r";
  host.append(fvip).append("---").append(mirror).append(".").append(Addresses::kPlatformMediaDomain);
  return host;
}

}  // namespace Pavona::Helpers
