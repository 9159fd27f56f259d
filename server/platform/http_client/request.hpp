#pragma once
// An outgoing request. The client completes the headers before writing it (see Client::exec).
#include "server/base/web/headers.hpp"
#include "server/platform/http_client/header_check.hpp"

#include <string>

namespace Pavona::HttpClient {

struct Request {
  std::string method = "GET";
  std::string target = "/";  // origin form: path and query
  Web::Headers headers{check_header_field};
  std::string body;
};

}  // namespace Pavona::HttpClient
