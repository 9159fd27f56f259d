#pragma once
// The one road of every question to the platform's internal web API.
#include "server/base/core/task.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/platform/http_client/request.hpp"
#include "server/platform/yt_backend/client_identity.hpp"
#include "server/platform/yt_backend/request_body.hpp"

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona::HttpClient {
class Response;
}
namespace Pavona::YtBackend {
class YoutubeConnectionPool;
}

namespace YoutubeAPI {

// The platform's refusal of a question: an answer whose status is not 200, or one that holds an
// `error` object, composed as markup. Shown as the InfoException it is, in the platform client's
// own words; status() is the answer's status or the error's code, 0 when that is no number.
class PlatformRefusal : public Pavona::InfoException {
 public:
  PlatformRefusal(const Pavona::ComposedHtml& message, int status) : InfoException(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The largest answer, after decoding, that the server reads.
inline constexpr std::size_t kMaxAnswerSize = 64 * 1024 * 1024;

// Posts `body` as compact JSON to `endpoint` + "?prettyPrint=false" on the platform's web host
// through `pool`, the web host's, under the identity of `config` (Web in "US" when none), and
// returns the answer object. A failed first attempt (connection, TLS, protocol, a status
// other than 200, a body that does not decode) is retried once on a fresh client. Throws:
//  - Pavona::PlatformFailureException (YtBackend::ask_platform) when the second attempt fails
//    to reach the host or to read its answer, and for an answer that is no JSON (BadAnswer);
//  - PlatformRefusal "Error: non 200 status code. Youtube API returned status code <n>. See
//    <a href=...> ...</a> for troubleshooting." when the second answer is another status than
//    200, and "Could not extract JSON. Youtube API returned error <code> with
//    message:<br>\"<message>\"" for an answer with an `error` object, both composed as markup
//    (code and message escaped);
//  - the second attempt's own error otherwise; Json::TypeError (not an object),
//    Json::MissingMember (an `error` without code or message); the pool's Core::CheckoutTimeout.
Pavona::Core::Task<boost::json::object> _post_json(Pavona::YtBackend::YoutubeConnectionPool& pool, std::string endpoint,
                                                   RequestBody body, std::optional<ClientConfig> config = std::nullopt);

// The request that _post_json sends, before the client adds its own headers (Host, the
// browser-like ones): POST to `endpoint` + "?prettyPrint=false" with Content-Type,
// Accept-Encoding, the API format version, the identity's number, version and agent, and the
// body as compact JSON.
Pavona::HttpClient::Request api_request(const std::string& endpoint, const RequestBody& body,
                                        const ClientConfig& config);

// The rest of `response`'s body with the codings of `content_encoding` undone, the last
// applied first: "gzip" and "deflate" (raw or zlib-wrapped) are decoded, other codings left as
// they are (see Response::read_decoded_body). Throws HttpClient::DecodeError for a corrupt
// stream or too many codings, HttpClient::BodyTooLarge past kMaxAnswerSize.
Pavona::Core::Task<std::string> _decompress(Pavona::HttpClient::Response& response,
                                            std::optional<std::string> content_encoding);

// `message` without a trailing run of the two-character text backslash-n followed by "^".
std::string strip_error_tail(std::string_view message);

}  // namespace YoutubeAPI
