/*
 * Judges from the header fields alone whether the end of a request's body can be told without
 * doubt. The Transfer-Encoding values are flattened into one list of codings, and the position and
 * number of those codings decide the result.
 */
#include "server/web/http/detail/request_framing.hpp"

#include "server/base/web/headers.hpp"

#include <string_view>
#include <vector>

namespace Pavona::Http {

namespace {

// The elements of a list-valued field, blanks around them removed and empty ones skipped.
std::vector<std::string_view> list_elements(const std::vector<std::string_view>& values) {
  std::vector<std::string_view> elements;
  for (std::string_view value : values) {
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view element = value.substr(0, comma);
      // With no comma left the rest becomes empty, which ends the inner loop.
      value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
      const std::size_t first = element.find_first_not_of(" \t");
      if (first == std::string_view::npos) continue;
      element = element.substr(first, element.find_last_not_of(" \t") - first + 1);
      elements.push_back(element);
    }
  }
  return elements;
}

}  // namespace

int framing_refusal(const Request& request) {
  const std::vector<std::string_view> values = request.headers().get_all("Transfer-Encoding");
  if (values.empty()) return 0;
  if (request.version() < 11 || request.headers().contains("Content-Length")) return 400;
  const std::vector<std::string_view> codings = list_elements(values);
  // A field of nothing but commas and blanks leaves no codings, and back() needs at least one, so
  // emptiness is tested first.
  if (codings.empty() || !Web::iequals(codings.back(), "chunked")) return 400;
  for (std::size_t i = 0; i + 1 < codings.size(); ++i)
    if (Web::iequals(codings[i], "chunked")) return 400;
  // "chunked" alone gives 0, "gzip, chunked" gives 501.
  return codings.size() > 1 ? 501 : 0;
}

}  // namespace Pavona::Http
