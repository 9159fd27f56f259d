/*
 * Posts a JSON question to a companion entry and sorts whatever goes wrong into two kinds of
 * exception. _post_pavona_companion builds the request once, post_with_retry leases a wrapper from
 * the pool and makes up to two attempts, and post_once sends a copy aimed at the entry of that
 * wrapper. After a failed first attempt the leased wrapper is replaced in place, so client and
 * entry change together. An error that leaves post_with_retry is classified by companion_failure,
 * which decides the exception raised.
 */
#include "server/platform/yt_backend/companion.hpp"

#include "lib/json/builder.hpp"
#include "lib/json/error.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/core/log.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/printed_form.hpp"

#include <exception>
#include <optional>

namespace YoutubeAPI {

using Pavona::Core::LogLevel;
using Pavona::Core::Task;
using Pavona::YtBackend::CompanionWrapper;
namespace HttpClient = Pavona::HttpClient;
namespace YtBackend = Pavona::YtBackend;

namespace {

std::string json_object(const CompanionData& data) {
  std::string out;
  Json::Builder json(out);
  {
    auto object = json.object();
    for (const auto& [key, value] : data) json.field(key, value);
  }
  return out;
}

std::string printed(const CompanionData& data) {
  std::string out;
  YtBackend::append_printed_map(out, data, YtBackend::append_quoted_text);
  return out;
}

Task<boost::json::object> post_once(const HttpClient::Request& prepared, const std::string& endpoint,
                                    CompanionWrapper& wrapper) {
  // Works on a copy because the target depends on the wrapper's entry, and a second attempt may
  // use another entry. A path "/base" with endpoint "/ask" gives "/base/ask"; an empty path with
  // endpoint "ask" gives "/ask" through the slash added below.
  HttpClient::Request request = prepared;
  request.target = wrapper.companion.private_url.path + endpoint;
// g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  if (request.target.empty() || request.target.front() != '/') request.target.insert(0, "/");
#pragma GCC diagnostic pop
  HttpClient::Response response = co_await wrapper.client.exec(request);
  std::optional<std::string> encoding = response.headers().joined("Content-Encoding");
  std::string text = co_await _decompress(response, std::move(encoding));
  boost::json::object answer = co_await Pavona::Core::parse_json_object(text);
  co_return answer;
}

Task<boost::json::object> post_with_retry(YtBackend::CompanionPool& pool, const HttpClient::Request& prepared,
                                          const std::string& endpoint) {
  // One lease covers both attempts. A checkout that fails is outside the try below and is
  // therefore not retried here.
  auto lease = co_await pool.checkout();
  // C++ forbids co_await inside a catch handler, so the handler is left empty and the retry
  // follows it. Success returns from within the try, which means the code after it runs only when
  // the first attempt has failed.
  try {
    boost::json::object answer = co_await post_once(prepared, endpoint, *lease);
    co_return answer;
  } catch (...) {
  }
  // The first failure is not reported: a new entry is chosen, possibly the same one.
  lease->client.close();
  Pavona::Config::CompanionConfig entry = YtBackend::random_companion();
  // Built completely before it is assigned to the lease. If no client can be made for the entry,
  // the error goes to the caller and the leased wrapper is not overwritten.
  CompanionWrapper fresh = co_await CompanionWrapper::new_(std::move(entry));
  *lease = std::move(fresh);
  boost::json::object answer = co_await post_once(prepared, endpoint, *lease);
  co_return answer;
}

// The companion's own failure, told like the platform's: not reached, not in time, or an
// answer that is no JSON object. Nothing for a failure of this server (no companion to ask).
std::optional<Pavona::PlatformFailureException::Cause> companion_failure(const std::exception& error) {
  if (std::optional<Pavona::PlatformFailureException> failure = YtBackend::platform_failure(error))
    return failure->cause();
  // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so an exception
  // of another type falls through to the empty result.
  if (dynamic_cast<const Json::Error*>(&error)) return Pavona::PlatformFailureException::Cause::BadAnswer;
  return std::nullopt;
}

}  // namespace

Task<boost::json::object> _post_pavona_companion(YtBackend::CompanionPool& pool, std::string endpoint,
                                                 CompanionData data) {
  HttpClient::Request request;
  request.method = "POST";
  request.headers.add("Content-Type", "application/json; charset=UTF-8");
  request.body = json_object(data);

  if (Pavona::Core::log_enabled(LogLevel::Debug))
    Pavona::Core::write_log(LogLevel::Debug, "Pavona companion: Using endpoint: " + YtBackend::quoted_text(endpoint));
  if (Pavona::Core::log_enabled(LogLevel::Trace))
    Pavona::Core::write_log(LogLevel::Trace, "Pavona companion: POST data: " + printed(data));

  // Both values are declared outside the try because they are needed once the handler has ended.
  std::string failure;
  std::optional<Pavona::PlatformFailureException::Cause> cause;
  try {
    // The key goes through the header check like any value, so a bad one fails here too.
    request.headers.add("Authorization", "Bearer " + Pavona::CONFIG().pavona_companion_key);
    boost::json::object answer = co_await post_with_retry(pool, request, endpoint);
    co_return answer;
  } catch (const std::exception& e) {
    // Copied into a string, since the text behind what() need not outlive the exception.
    failure = e.what();
    cause = companion_failure(e);
  }
  // Keeps the final message from ending in a bare colon when the exception carried no text.
  if (failure.empty()) failure = "no extra info found";
  failure.insert(0, "Error while communicating with Pavona companion: ");
  // A known cause is raised as a platform failure; the InfoException below serves the case where
  // companion_failure returned nothing.
  if (cause) YtBackend::raise_platform_failure(Pavona::PlatformFailureException(*cause, failure));
  throw Pavona::InfoException(failure);
}

}  // namespace YoutubeAPI
