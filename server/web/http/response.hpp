#pragma once
// The response to one request: status, headers and the body output. Status and headers can
// change until the headers have gone out (at the first flush, or at close for a buffered
// answer); after that a change throws HeadersSentError. A connection reuses one Response.
#include "server/base/core/task.hpp"
#include "server/base/web/headers.hpp"
#include "server/web/http/output.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Http {

class Response {
 public:
  Response() = default;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  int status() const { return status_; }
  void set_status(int status);

  const Web::Headers& headers() const { return headers_; }
  std::optional<std::string_view> header(std::string_view name) const { return headers_.get(name); }
  // Names must be HTTP tokens and values must not hold line breaks: a bad one throws
  // std::invalid_argument, so no caller can split a response.
  void set_header(std::string_view name, std::string_view value);
  void add_header(std::string_view name, std::string_view value);
  // set_header of a field the program writes as it stands (a name and value in its text), which
  // needs no check.
  void set_trusted_header(std::string_view name, std::string_view value);
  void remove_header(std::string_view name);
  void set_content_type(std::string_view type) { set_header("Content-Type", type); }
  bool headers_sent() const { return headers_sent_; }

  // The top of the output chain.
  Output& output() { return *output_; }
  // Puts `filter` over the current output (it must have been built over output()).
  void push_output(std::unique_ptr<Output> filter);

  void write(std::string_view bytes) {
    if (!bytes.empty()) body_written_ = true;
    output_->write(bytes);
  }
  void write_owned(std::string&& bytes) {
    if (!bytes.empty()) body_written_ = true;
    output_->write_owned(std::move(bytes));
  }
  void write_lasting(std::string_view bytes) {
    if (!bytes.empty()) body_written_ = true;
    output_->write_lasting(bytes);
  }
  void write_shared(std::shared_ptr<const std::string> bytes) {
    if (!bytes->empty()) body_written_ = true;
    output_->write_shared(std::move(bytes));
  }
  // Whether any body byte was written through write().
  bool body_written() const { return body_written_; }
  Pavona::Core::Task<void> flush() { return output_->flush(); }
  Pavona::Core::Task<void> close() { return output_->close(); }
  bool closed() const { return output_->closed(); }

  // Gives up an answer whose headers went out but whose body cannot be completed: the
  // connection ends after the chain without finishing the body, so the client sees a broken
  // answer instead of a short one that looks whole.
  void abandon() { abandoned_ = true; }
  bool abandoned() const { return abandoned_; }

  // For the framework: starts a new response over `base`, and marks the headers as sent.
  void reset(Output& base);
  void mark_headers_sent() { headers_sent_ = true; }
  Web::Headers& mutable_headers() { return headers_; }

 private:
  void check_unsent() const;

  int status_ = 200;
  Web::Headers headers_;
  bool headers_sent_ = false;
  bool body_written_ = false;
  bool abandoned_ = false;
  Output* output_ = nullptr;
  std::vector<std::unique_ptr<Output>> filters_;
};

}  // namespace Pavona::Http
