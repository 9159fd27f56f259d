/*
 * Sends one question to the platform's internal web API and turns the answer into a JSON object or
 * an exception. _post_json builds the request once, and askers of an equal request share one
 * exchange through the pool's reads. Within it, ask_platform runs post_once, at most twice, which
 * sends a copy and stores the decoded text. Each asker then parses the shared text for itself, so
 * its tree is its own, and an `error` member in it ends in raise_api_error.
 */
#include "server/platform/yt_backend/post_json.hpp"

#include "lib/json/error.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/writer.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/core/json_parse.hpp"
#include "server/base/core/log.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/platform/yt_backend/printed_form.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <boost/json/value.hpp>

namespace YoutubeAPI {

using Pavona::Core::LogLevel;
using Pavona::Core::Task;
namespace HttpClient = Pavona::HttpClient;
namespace YtBackend = Pavona::YtBackend;

namespace {

Pavona::ComposedHtml non_200_message(int status) {
  namespace Addresses = Pavona::Addresses;
  const std::string said =
      "Error: non 200 status code. Youtube API returned status code " + std::to_string(status) + ".";
  // No link to a troubleshooting page that is still a stand-in.
  if (Addresses::is_stand_in(Addresses::kPlatformErrorsDocsUrl)) return Pavona::fill_html(said, {});
  return Pavona::fill_html(said + " See <a href=\"`x`\"> `x`</a> for troubleshooting.",
                           Addresses::kPlatformErrorsDocsUrl);
}

// A text as it stands, any other value as its JSON text.
std::string plain_text(const boost::json::value& value) {
  if (value.is_string()) return std::string(value.get_string());
  return Json::write(value);
}

// Whatever is thrown here counts to the pool as a failed attempt, so a first answer with another
// status than 200 leads to a second try on a new client. `answer` is assigned only once the whole
// body has been read and decoded.
Task<void> post_once(const HttpClient::Request& prepared, std::string& answer, HttpClient::Client& client) {
  // Each attempt starts from the prepared request: the client's callbacks complete the
  // headers of the copy it sends.
  HttpClient::Request request = prepared;
  HttpClient::Response response = co_await client.exec(request);
  if (response.status() != 200) throw PlatformRefusal(non_200_message(response.status()), response.status());
  std::optional<std::string> encoding = response.headers().joined("Content-Encoding");
  answer = co_await _decompress(response, std::move(encoding));
}

// Both members are read before anything is logged, so an `error` that lacks one raises
// Json::MissingMember without a log line. The request body is logged at Info, below the error
// lines.
[[noreturn]] void raise_api_error(const boost::json::value& error, const std::string& endpoint,
                                  const RequestBody& body) {
  const std::string code = plain_text(Json::at(error, "code"));
  const std::string message = strip_error_tail(plain_text(Json::at(error, "message")));
  if (Pavona::Core::log_enabled(LogLevel::Error)) {
    Pavona::Core::write_log(LogLevel::Error, "YoutubeAPI: Got error " + code + " when requesting " + endpoint);
    Pavona::Core::write_log(LogLevel::Error, "YoutubeAPI: " + message);
  }
  if (Pavona::Core::log_enabled(LogLevel::Info))
    Pavona::Core::write_log(LogLevel::Info, "YoutubeAPI: POST data was: " + printed(body));
  Pavona::ComposedHtml text = Pavona::fill_html("Could not extract JSON. Youtube API returned error `x`", code);
  text += Pavona::fill_html(" with message:<br>\"`x`\"", message);
  const boost::json::value& number = Json::at(error, "code");
  // A code given as text still shows in the message but makes the status 0: 403 gives 403, "403"
  // gives 0.
  throw PlatformRefusal(text, number.is_int64() ? static_cast<int>(number.get_int64()) : 0);
}

}  // namespace

// Walks back from the final "^" in steps of two characters, one for each backslash-n pair. For
// `Bad\n\n^`, eight characters long, `start` goes from 7 to 5 to 3 and "Bad" remains. A "^" with
// no such pair before it belongs to the message, which is returned whole.
std::string strip_error_tail(std::string_view message) {
  if (message.empty() || message.back() != '^') return std::string(message);
  std::size_t end = message.size() - 1;
  std::size_t start = end;
  while (start >= 2 && message.substr(start - 2, 2) == "\\n") start -= 2;
  if (start == end) return std::string(message);
  return std::string(message.substr(0, start));
}

// `endpoint` must come without a query, since one is appended here. Of `config` only the client
// type counts; the region has to be in the body's context already.
HttpClient::Request api_request(const std::string& endpoint, const RequestBody& body, const ClientConfig& config) {
  const ClientIdentity& identity = client_identity(config.client_type);
  HttpClient::Request request;
  request.method = "POST";
  request.target = endpoint + "?prettyPrint=false";
  Pavona::Web::Headers& headers = request.headers;
  headers.add("Content-Type", "application/json; charset=UTF-8");
  // Names just the codings that _decompress can undo; an answer in another one would reach the
  // JSON parser still encoded.
  headers.add("Accept-Encoding", "gzip, deflate");
  headers.add("x-goog-api-format-version", "2");
  headers.add("x-youtube-client-name", identity.name_proto);
  headers.add("x-youtube-client-version", identity.version);
  if (identity.user_agent) headers.add("User-Agent", *identity.user_agent);
  append_json(request.body, body);
  return request;
}

// The limit applies to the decoded text, so a small compressed body that expands beyond
// kMaxAnswerSize fails too. `response` is held by reference and must outlive the task.
Task<std::string> _decompress(HttpClient::Response& response, std::optional<std::string> content_encoding) {
  std::string text = co_await response.read_decoded_body(kMaxAnswerSize, content_encoding.value_or(""));
  co_return text;
}

Task<boost::json::object> _post_json(YtBackend::YoutubeConnectionPool& pool, std::string endpoint, RequestBody body,
                                     std::optional<ClientConfig> config) {
  const ClientConfig& chosen = config ? *config : FALLBACK_CLIENT_CONFIG();
  const HttpClient::Request request = api_request(endpoint, body, chosen);

  if (Pavona::Core::log_enabled(LogLevel::Debug))
    Pavona::Core::write_log(LogLevel::Debug, "YoutubeAPI: Using endpoint: " + YtBackend::quoted_text(endpoint));
  if (Pavona::Core::log_enabled(LogLevel::Trace)) {
    Pavona::Core::write_log(LogLevel::Trace, "YoutubeAPI: ClientConfig: " + to_string(chosen));
    Pavona::Core::write_log(LogLevel::Trace, "YoutubeAPI: POST data: " + printed(body));
  }

  // Askers of the very same question while it is under way share its answer, or its failure.
  std::string key = request.target;
  // Target, client type and body together settle the whole request, so equal keys mean equal
  // questions. The type is needed because it picks the identity headers, which neither the target
  // nor the body shows.
  key.append(1, '\n').append(std::to_string(static_cast<int>(chosen.client_type))).append(1, '\n');
  key.append(request.body);
  auto ask = [&pool, &request]() -> Task<std::string> {
    std::string text;
    // A second run assigns `text` afresh, so nothing of a failed first attempt is left in it.
    YtBackend::YoutubeConnectionPool::Request attempt = [&request, &text](HttpClient::Client& client) {
      return post_once(request, text, client);
    };
    co_await YtBackend::ask_platform(pool, std::move(attempt));
    co_return text;
  };
  Task<std::shared_ptr<const std::string>> asking = Pavona::Core::shared_read(pool.reads(), std::move(key), ask);
  const std::shared_ptr<const std::string> text = co_await std::move(asking);

  boost::json::object answer;
  // Only text that does not parse becomes a BadAnswer failure. Valid JSON that is not an object
  // leaves as Json::TypeError.
  std::optional<std::string> unreadable;
  try {
    answer = co_await Pavona::Core::parse_json_object(*text);
  } catch (const Json::ParseError& error) {
    unreadable = error.what();
  }
  if (unreadable)
    YtBackend::raise_platform_failure(Pavona::PlatformFailureException(
        Pavona::PlatformFailureException::Cause::BadAnswer, "no JSON for " + endpoint + ": " + *unreadable));
  // This check comes after the exchange, so an `error` object in an answer of status 200 is not
  // retried, unlike another status.
  if (const boost::json::value* error = answer.if_contains("error")) raise_api_error(*error, endpoint, body);
  co_return answer;
}

}  // namespace YoutubeAPI
