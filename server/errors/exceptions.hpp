#pragma once
// The errors whose class names the server shows to users. Each carries one message; the
// single place at the edge that turns an error into an HTML page or a JSON `error` object
// prints type_name() where a class name is shown.
//
// A message is plain text, also when it quotes the platform: the error pages escape it once
// (server/pages/kit/error_pages.hpp) and the JSON error objects carry it unchanged, so whoever
// raises one never escapes what it quotes.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Pavona {

class ServerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual std::string_view type_name() const = 0;
};

// A failure meant for the user to read, such as the platform refusing a request.
class InfoException : public ServerException {
 public:
  using ServerException::ServerException;
  std::string_view type_name() const override;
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

}  // namespace Pavona
