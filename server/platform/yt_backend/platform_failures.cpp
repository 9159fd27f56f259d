/*
 * Runs an exchange with the platform's web host and sorts what it throws into three causes.
 * ask_platform keeps the error of the pool's last attempt and has platform_failure translate it. A
 * translated failure leaves through raise_platform_failure, which logs it first; an error without
 * a cause goes on unlogged in its own type.
 */
#include "server/platform/yt_backend/platform_failures.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/resource_pool.hpp"
#include "server/platform/http_client/errors.hpp"

namespace Pavona::YtBackend {

namespace {

using Cause = PlatformFailureException::Cause;

template <class T>
bool is(const std::exception& error) {
  return dynamic_cast<const T*>(&error) != nullptr;
}

std::optional<Cause> cause_of(const std::exception& error) {
  if (is<HttpClient::TimeoutError>(error) || is<Core::CheckoutTimeout>(error)) return Cause::TimedOut;
  if (is<HttpClient::ConnectError>(error) || is<HttpClient::IoError>(error) || is<HttpClient::TlsError>(error))
    return Cause::Unreachable;
  if (is<HttpClient::ProtocolError>(error) || is<HttpClient::DecodeError>(error) || is<HttpClient::BodyTooLarge>(error))
    return Cause::BadAnswer;
  return std::nullopt;
}

}  // namespace

std::optional<PlatformFailureException> platform_failure(const std::exception& error) {
  // This comes first because cause_of does not know the type: without it, a failure already
  // translated would yield nothing here. The copy keeps its cause and message.
  if (const auto* failure = dynamic_cast<const PlatformFailureException*>(&error)) return *failure;
  const std::optional<Cause> cause = cause_of(error);
  if (!cause) return std::nullopt;
  return PlatformFailureException(*cause, error.what());
}

void raise_platform_failure(const PlatformFailureException& failure) {
  if (Core::log_enabled(Core::LogLevel::Warn))
    Core::write_log(Core::LogLevel::Warn, std::string("YoutubeAPI: ") + failure.what());
  throw failure;
}

Core::Task<void> ask_platform(YoutubeConnectionPool& pool, YoutubeConnectionPool::Request request) {
  std::exception_ptr failed;
  try {
    co_await pool.client(std::move(request));
  } catch (...) {
    // Held so that the original can still be thrown at the end with its own type.
    failed = std::current_exception();
  }
  if (!failed) co_return;
  // Stays empty also for something thrown that is no std::exception, which the last line then
  // passes on.
  std::optional<PlatformFailureException> failure;
  try {
    std::rethrow_exception(failed);
  } catch (const std::exception& error) {
    failure = platform_failure(error);
  } catch (...) {
  }
  if (failure) raise_platform_failure(*failure);
  std::rethrow_exception(failed);
}

}  // namespace Pavona::YtBackend
