#pragma once
// One HTTP request as the handlers see it. A connection reuses one Request for all of its
// requests; the framework fills it through the setters.
#include "server/base/web/headers.hpp"
#include "server/base/web/query_params.hpp"
#include "server/web/http/path_pattern.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Pavona::Http {

class Request {
 public:
  // The method as the client sent it (letter case kept).
  const std::string& method() const { return method_; }
  // The request target as sent, query included.
  const std::string& target() const { return target_; }
  // The target's path without the query, still percent-encoded; "/" when empty.
  std::string_view path() const;
  // The text after "?" (empty when none).
  std::string_view query_string() const;
  // The query's parameters, parsed on first use; handlers may edit them.
  Web::QueryParams& query();

  Web::Headers& headers() { return headers_; }
  const Web::Headers& headers() const { return headers_; }
  std::string& body() { return body_; }
  const std::string& body() const { return body_; }

  // "address:port" of the peer for TCP; empty for a UNIX-domain socket.
  const std::string& remote_address() const { return remote_address_; }
  // 11 for HTTP/1.1, 10 for HTTP/1.0.
  unsigned version() const { return version_; }

  // Decoded parameters of the matched route's path pattern.
  const PathParams& path_params() const { return path_params_; }
  std::optional<std::string_view> path_param(std::string_view name) const;

  // Empties the request for the connection's next one; a body's room past
  // kKeptBodyCapacity is given back.
  void reset();
  void set_method(std::string_view method) { method_.assign(method); }
  void set_target(std::string_view target);
  void set_version(unsigned version) { version_ = version; }
  void set_remote_address(std::string address) { remote_address_ = std::move(address); }
  PathParams& mutable_path_params() { return path_params_; }

 private:
  static constexpr std::size_t kKeptBodyCapacity = std::size_t{1} << 20;

  std::string method_;
  std::string target_;
  std::size_t path_end_ = 0;
  Web::Headers headers_;
  std::string body_;
  std::string remote_address_;
  unsigned version_ = 11;
  PathParams path_params_;
  std::optional<Web::QueryParams> query_;
};

}  // namespace Pavona::Http
