#pragma once
// Failures of the outgoing HTTP client. Every error the client raises derives from Error, so a
// caller that retries "on any failure" catches one type.
#include <stdexcept>
#include <string>

namespace Pavona::HttpClient {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wait that ran past its time limit: "Connect timed out", "Read timed out",
// "Write timed out", or a name lookup that took too long.
class TimeoutError : public Error {
 public:
  using Error::Error;
};

// The destination (or the proxy) could not be resolved or reached.
class ConnectError : public Error {
 public:
  using Error::Error;
};

// The destination's name did not resolve to any address ("Hostname lookup for <host> failed:
// <reason>"); a lookup that ran out of time is a TimeoutError instead.
class ResolveError : public ConnectError {
 public:
  using ConnectError::ConnectError;
};

// Sending or receiving failed on an open connection, or the peer closed it too early;
// also a proxy that refused to open a tunnel.
class IoError : public Error {
 public:
  using Error::Error;
};

// The TLS handshake failed, certificate and host-name checks included.
class TlsError : public Error {
 public:
  using Error::Error;
};

// The peer's answer is not valid HTTP/1.x.
class ProtocolError : public Error {
 public:
  using Error::Error;
};

// A request that cannot be sent as given: a header name or value with forbidden characters,
// a malformed method or target.
class RequestError : public Error {
 public:
  using Error::Error;
};

// A body, or its decoded form, larger than the caller allowed.
class BodyTooLarge : public Error {
 public:
  using Error::Error;
};

// A compressed body that does not decode.
class DecodeError : public Error {
 public:
  using Error::Error;
};

// Proxy settings that cannot be used (an unknown type, a port out of range).
class ProxyError : public Error {
 public:
  using Error::Error;
};

}  // namespace Pavona::HttpClient
