#pragma once
// Beast's HTTP/1.1 parser feeding a Request directly: fields and body go into the
// connection's reused Request instead of a Beast message. Internal to the HTTP module
// (included by .cpp files only).
#include "server/web/http/request.hpp"

#include <boost/beast/http/basic_parser.hpp>

#include <algorithm>
#include <string_view>

namespace Pavona::Http {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(Request& request) : request_(request) {}

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  static std::string_view view(string_view s) { return {s.data(), s.size()}; }

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                       error_code&) override {
    request_.set_method(view(method));
    request_.set_target(view(target));
    request_.set_version(static_cast<unsigned>(version));
  }
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code&) override {
    request_.headers().add(view(name), view(value));
  }
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
    // The limit was checked against the length already; cap the up-front reservation anyway.
    if (length) request_.body().reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 1 << 20)));
  }
  std::size_t on_body_impl(string_view body, error_code&) override {
    request_.body().append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    request_.body().append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  Request& request_;
};

}  // namespace Pavona::Http
