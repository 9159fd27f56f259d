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

namespace Pavona {

class ComposedHtml;

class ServerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  explicit ServerException(const ComposedHtml& message);
  virtual std::string_view type_name() const = 0;
  // Whether the message was composed as markup.
  bool html_message() const { return html_message_; }

 private:
  bool html_message_ = false;
};

// A failure meant for the user to read, such as the platform refusing a request.
class InfoException : public ServerException {
 public:
  using ServerException::ServerException;
  std::string_view type_name() const override;
};

// The platform will not play a video that exists (private, members only, blocked in a region, age
// restricted, ...): the message is the platform's reason, as it gave it, shown as any
// InfoException's.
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
// time, or answered with something that is not an answer at all or not the answer asked for. The
// message is the cause's sentence, ": " and the detail. It is the platform's failure, not this
// server's: the pages show a message with next steps and the JSON API an error object, both
// with http_status() in place of the status the caller would give an error of its own.
class PlatformFailureException : public ServerException {
 public:
  enum class Cause { Unreachable, TimedOut, BadAnswer };

  PlatformFailureException(Cause cause, const std::string& detail);
  Cause cause() const { return cause_; }
  // The cause's sentence alone, without the detail: what a visitor may read.
  std::string_view cause_sentence() const;
  // 504 when the platform did not answer in time, else 502.
  int http_status() const;
  std::string_view type_name() const override;

 private:
  Cause cause_;
};

}  // namespace Pavona
