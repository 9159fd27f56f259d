/*
 * Holds back status and header changes once the headers are sent, and keeps the chain of outputs
 * that body writes go through. Each setter checks before it stores, so a call that throws leaves
 * the response as it was.
 */
#include "server/web/http/response.hpp"

#include "server/web/http/errors.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Pavona::Http {

namespace {

void check_field(std::string_view name, std::string_view value) {
  if (name.empty()) throw std::invalid_argument("Empty header name");
  if (!Web::is_token(name)) throw std::invalid_argument("Invalid header name: " + std::string{name});
  // memchr scans many bytes per step; values such as a security policy are long.
  for (char forbidden : {'\r', '\n', '\0'})
    if (std::memchr(value.data(), forbidden, value.size()) != nullptr)
      throw std::invalid_argument("Invalid value for header " + std::string{name});
}

}  // namespace

// Runs first in each setter, so a late change throws HeadersSentError even when its value is bad
// as well.
void Response::check_unsent() const {
  if (headers_sent_) throw HeadersSentError();
}

void Response::set_status(int status) {
  check_unsent();
  if (status < 100 || status > 999) throw std::invalid_argument("Invalid status " + std::to_string(status));
  status_ = status;
}

void Response::set_header(std::string_view name, std::string_view value) {
  check_unsent();
  check_field(name, value);
  headers_.set(name, value);
}

void Response::set_trusted_header(std::string_view name, std::string_view value) {
  check_unsent();
  headers_.set(name, value);
}

void Response::add_header(std::string_view name, std::string_view value) {
  check_unsent();
  check_field(name, value);
  headers_.add(name, value);
}

void Response::remove_header(std::string_view name) {
  check_unsent();
  headers_.remove(name);
}

// filters_ owns the filter while output_ only points at the top; the base output is not owned
// here.
void Response::push_output(std::unique_ptr<Output> filter) {
  output_ = filter.get();
  filters_.push_back(std::move(filter));
}

// Must run before the first write, since output_ starts out null. `base` has to outlive its use
// here.
void Response::reset(Output& base) {
  status_ = 200;
  headers_.clear();
  headers_sent_ = false;
  body_written_ = false;
  abandoned_ = false;
  // Filters may refer to the ones below them: drop the top first.
  while (!filters_.empty()) filters_.pop_back();
  // output_ may still point at a filter destroyed just above.
  output_ = &base;
}

}  // namespace Pavona::Http
