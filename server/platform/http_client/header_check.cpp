#include "server/platform/http_client/header_check.hpp"

#include "server/base/web/headers.hpp"
#include "server/platform/http_client/errors.hpp"

namespace Pavona::HttpClient {

void check_header_field(std::string_view name, std::string_view value) {
  if (std::optional<std::string> fault = Web::field_fault(name, value)) throw RequestError(*fault);
}

}  // namespace Pavona::HttpClient
