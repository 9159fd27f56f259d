#pragma once
// The errors whose class names the server shows to users. Each carries one message; the
// single place at the edge that turns an error into an HTML page or a JSON `error` object
// prints type_name() where a class name is shown.
//
// A message is plain text, also when it quotes the platform: the error pages escape it once
// (server/pages/layout/error_pages.hpp) and the JSON error objects carry it unchanged, so whoever
// raises one never escapes what it quotes. A message that links somewhere is composed as markup
// instead (fill_html, server/base/text/composed_html.hpp), which escapes what it quotes: the error
// pages show it as markup and the JSON error objects carry it unchanged too.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona {

class ComposedHtml;

class ServerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  explicit ServerException(const ComposedHtml& message);
  virtual std::string_view type_name() const = 0;
  // Whether the message was composed as markup.
  bool html_message() const { return html_message_; }
  // The message again as a key of the translation tables with the text of its "`x`", for the
  // pages to show in the visitor's language; an empty key when the message has none.
  const std::string& text_key() const { return text_key_; }
  const std::string& text_value() const { return text_value_; }

 protected:
  void set_text_key(std::string key, std::string value) {
    text_key_ = std::move(key);
    text_value_ = std::move(value);
  }

 private:
  bool html_message_ = false;
  std::string text_key_;
  std::string text_value_;
};

// A failure meant for the user to read, such as the platform refusing a request.
class InfoException : public ServerException {
 public:
  using ServerException::ServerException;
  std::string_view type_name() const override;
};

// The platform will not play a video that exists (private, members only, blocked in a region, age
// restricted, ...): the message is the platform's reason, as it gave it. The error pages and the
// JSON error objects place it in a sentence of the visitor's language.
class VideoRefusedException : public InfoException {
 public:
  using InfoException::InfoException;
};

// The thing asked for does not exist (an unknown video, channel or playlist).
class NotFoundException : public ServerException {
 public:
  using ServerException::ServerException;
  std::string_view type_name() const override;
};

// The platform answered something the server cannot read.
class BrokenTubeException : public ServerException {
 public:
  using ServerException::ServerException;
  std::string_view type_name() const override;
};

// The platform gave no answer to use: its host could not be reached (a refused, reset or
// dropped connection, a failed TLS handshake, a name that does not resolve), did not answer in
// time, answered with an error status or with something that is not an answer at all or not the
// answer asked for, or said it has nothing at the address asked (NotFound). The
// message is the cause's sentence, ": " and the detail. It is the platform's failure, not this
// server's: the pages show a message with next steps and the JSON API an error object, both
// with http_status() in place of the status the caller would give an error of its own.
class PlatformFailureException : public ServerException {
 public:
  enum class Cause { Unreachable, TimedOut, BadAnswer, NotFound };

  PlatformFailureException(Cause cause, const std::string& detail);
  Cause cause() const { return cause_; }
  // The cause's sentence alone, without the detail: what a visitor may read.
  std::string_view cause_sentence() const;
  // 504 when the platform did not answer in time, 404 when it has nothing there, else 502.
  int http_status() const;
  std::string_view type_name() const override;

 private:
  Cause cause_;
};

}  // namespace Pavona
