#pragma once
// Serves the HTTP/1.1 requests of one accepted connection until it closes. Stream is one of
// the stream types that connection.cpp instantiates (TCP, TLS over TCP, UNIX-domain). The
// connection must have been admitted (Service::admit); it is counted out when it closes.
// Internal to the HTTP module.
#include "server/base/core/task.hpp"

#include <memory>
#include <string>

namespace Pavona::Http {

struct Service;

template <class Stream>
Pavona::Core::Task<void> serve_connection(Stream stream, std::shared_ptr<Service> service, std::string remote_address);

}  // namespace Pavona::Http
