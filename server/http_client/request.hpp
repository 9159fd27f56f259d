#pragma once
// An outgoing request. The client completes the headers before writing it (see Client::exec).
#include "server/http_client/headers.hpp"

#include <string>

namespace Pavona::HttpClient {

struct Request {
  std::string method = "GET";
  std::string target = "/";  // origin form: path and query
  Headers headers;
  std::string body;
};

}  // namespace Pavona::HttpClient
