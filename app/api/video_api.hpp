#pragma once
// The application's one way of reading the local server's JSON API: a GET of a path below the
// server's root with the caller's query items and the interface language, a status check, and
// the body decoded strictly into the record type the caller names.
//
//   VideoMetadata video = co_await VideoAPI::fetch<VideoMetadata>(
//       "api/v1/videos/" + id, {{"local", "true"}}, language, cancellation);
//
// A record type T is read by T::fromJson(const boost::json::value&) (a std::vector<T> by
// reading each element so); the reading runs off the main loop. Calls keep no state, add no
// retry and no cache, and are confined to the main loop like every task of the application.
#include "app/api/api_error.hpp"
#include "app/api/record_reader.hpp"
#include "app/platform/http_session.hpp"
#include "app/platform/main_loop_task.hpp"
#include "app/platform/off_main_loop.hpp"
#include "app/platform/query_items.hpp"
#include "app/platform/strict_json.hpp"
#include "app/platform/url.hpp"
#include "app/translations/app_language.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Nimbrel::VideoAPI {

using Platform::QueryItem;

template <class T>
struct RecordCoding {
  static T decode(const boost::json::value& value) { return T::fromJson(value); }
};

template <class T>
struct RecordCoding<std::vector<T>> {
  static std::vector<T> decode(const boost::json::value& value) {
    return RecordReader::readList<T>(value, "", [](const boost::json::value& element, const std::string& path) {
      return T::fromJson(element, path);
    });
  }
};

// `text` parsed strictly within `limits` and read into T; DecodingError for any fault.
template <class T>
T decodeRecord(std::string_view text, const Platform::JsonLimits& limits) {
  boost::json::value document;
  try {
    document = Platform::decodeJson(text, limits);
  } catch (const Platform::JsonDecodeError& e) {
    throw DecodingError(e.what());
  }
  return RecordCoding<T>::decode(document);
}

struct ClientOptions {
  // The local server; LocalServiceManager::pavonaURL for the application.
  Platform::Url base;
  std::chrono::milliseconds timeout{35000};
  // No answer of the API comes near these; they bound what a faulty peer can make the
  // application read and hold.
  std::size_t maxBodyBytes = 8 << 20;
  Platform::JsonLimits limits{8 << 20, 64};
};

class Client {
 public:
  explicit Client(ClientOptions options, Platform::HttpSession& session = Platform::HttpSession::local());

  // The client of the application's local server, with the options' defaults.
  static const Client& standard();

  const ClientOptions& options() const { return options_; }

  // The address of one call: `path`'s segments appended to the base (percent-encoded), the
  // caller's items in their order, and `hl` with the language's code appended unless an item
  // named exactly "hl" is among them. Throws std::invalid_argument for a path with an empty,
  // "." or ".." segment (a leading or doubled "/" included): no call can leave the API's
  // place on the server.
  Platform::Url address(std::string_view path, const std::vector<QueryItem>& query, AppLanguage language) const;

  // One GET of `address(...)` with the language's Accept-Language, within the options'
  // time-out and size bound; redirects are followed only on the server's own origin. The body
  // of a 200-299 answer. Throws APIError::unavailable for any other status, HttpError when
  // the exchange fails, CancelledError, std::invalid_argument as address() does.
  Platform::Task<std::string> body(std::string path, std::vector<QueryItem> query, AppLanguage language,
                                   const Platform::Cancellation& cancellation) const;

  // body(), decoded into T off the main loop. Throws what body() throws and DecodingError for
  // an answer that is not T.
  template <class T>
  Platform::Task<T> fetch(std::string path, std::vector<QueryItem> query, AppLanguage language,
                          const Platform::Cancellation& cancellation) const {
    std::string text = co_await body(std::move(path), std::move(query), language, cancellation);
    Platform::OffMainLoop decoding(
        [text = std::move(text), limits = options_.limits] { return decodeRecord<T>(text, limits); });
    T record = co_await decoding;
    cancellation.check();
    co_return record;
  }

 private:
  ClientOptions options_;
  Platform::HttpSession& session_;
};

// Client::standard().fetch<T>(...).
template <class T>
Platform::Task<T> fetch(std::string path, std::vector<QueryItem> query, AppLanguage language,
                        const Platform::Cancellation& cancellation) {
  return Client::standard().fetch<T>(std::move(path), std::move(query), language, cancellation);
}

}  // namespace Nimbrel::VideoAPI
