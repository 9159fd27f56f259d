#pragma once
// Beast's HTTP/1.1 parser feeding a Request directly: fields and body go into the
// connection's reused Request instead of a Beast message. Internal to the HTTP module
// (included by .cpp files only).
#include "server/web/http/request.hpp"

#include <boost/beast/http/basic_parser.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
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
    declared_ = length ? static_cast<std::size_t>(*length) : 0;
    if (length) request_.body().reserve(std::min<std::size_t>(declared_, kFirstReservation));
  }
  std::size_t on_body_impl(string_view body, error_code&) override {
    std::string& stored = request_.body();
    // Bytes past the first reservation arrive only for a body its route admitted, within its
    // limit: room for the whole declared length at once, so that a large body is never copied
    // on the loop to grow (nor held twice while it is).
    if (stored.size() + body.size() > stored.capacity() && declared_ > stored.capacity()) stored.reserve(declared_);
    stored.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override {
    request_.body().append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(error_code&) override {}

  static constexpr std::size_t kFirstReservation = std::size_t{1} << 20;

  Request& request_;
  std::size_t declared_ = 0;  // the body's Content-Length, 0 when chunked or absent
};

}  // namespace Pavona::Http
