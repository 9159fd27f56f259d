#pragma once
// The failures of the platform's web host told apart from the server's own: what an exchange
// with the host raises when it cannot be reached, does not answer in time or gives no answer
// to read, as a PlatformFailureException (server/base/errors/exceptions.hpp).
#include "server/base/core/task.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <exception>
#include <optional>

namespace Pavona::YtBackend {

// The platform failure that `error`, raised by an exchange with the platform's web host,
// stands for: the HTTP client's connection, name look-up, TLS and input/output errors as
// Unreachable; its time-outs and the pool's Core::CheckoutTimeout as TimedOut; an answer that
// is not HTTP, does not decode or is too large as BadAnswer; a PlatformFailureException as
// itself. Nothing for any other error, such as a request the server could not make.
std::optional<PlatformFailureException> platform_failure(const std::exception& error);

// Logs `failure` (a warning "YoutubeAPI: <message>") and throws it.
[[noreturn]] void raise_platform_failure(const PlatformFailureException& failure);

// Runs `request` on `pool`, the web host's (YoutubeConnectionPool::client, with its one retry).
// An error of the last attempt that platform_failure tells is raised as that failure
// (raise_platform_failure); any other error as it came.
Core::Task<void> ask_platform(YoutubeConnectionPool& pool, YoutubeConnectionPool::Request request);

}  // namespace Pavona::YtBackend
