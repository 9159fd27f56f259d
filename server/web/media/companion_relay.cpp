#include "server/web/media/companion_relay.hpp"

#include "server/base/core/log.hpp"
#include "server/base/core/resource_pool.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/cookie.hpp"
#include "server/base/web/iequals.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/http_client/request.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/media/proxy_headers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace Pavona::Routes::Companion {

namespace {

// A coded answer is held whole while it is decoded; it may be as large as the platform's own
// answers, which the companion passes on, and no larger.
constexpr std::size_t kMaxDecodedBody = YoutubeAPI::kMaxAnswerSize;
// The companion's answers are JSON, text and manifests, which compress ten or twenty times: a
// body that expands far more is a bomb, stopped before its decoding costs the loop much.
constexpr std::uint64_t kMaxDecodedExpansion = 100;
// The whole of one relayed exchange, a long stream included.
constexpr auto kRelayExchangeLimit = std::chrono::hours(6);

// The answer headers the player reads of a companion's answer. The rest (links, policies,
// cookies, the companion's own fields) would speak for this server's origin.
constexpr std::array<std::string_view, 12> kPlayerHeaders{
    "content-type",  "content-length", "content-range", "accept-ranges", "content-encoding",
    "cache-control", "expires",        "etag",          "last-modified", "age",
    "vary",          "allow"};

// The media types the player asks a companion for: streams and images, manifests, captions,
// JSON and plain text. Anything else (a page, an SVG or XML document, a script) would run as
// this server's own if it were relayed.
bool player_type(std::string_view content_type) {
  std::string type(content_type.substr(0, content_type.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  type.erase(0, std::min(type.find_first_not_of(" \t"), type.size()));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  constexpr std::string_view kTypes[] = {"application/json",
                                         "application/dash+xml",
                                         "application/x-mpegurl",
                                         "application/vnd.apple.mpegurl",
                                         "application/octet-stream",
                                         "text/vtt",
                                         "text/plain"};
  if (std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes)) return true;
  if (type == "image/svg+xml") return false;
  return type.starts_with("video/") || type.starts_with("audio/") || type.starts_with("image/");
}

// A companion's answer of a type the player does not read: not relayed.
class ForeignType : public std::runtime_error {
 public:
  ForeignType() : std::runtime_error("Companion relay: an answer of a type the player does not read") {}
};

// The cookies of this server's own sessions and preferences, which a companion has no use for.
constexpr std::string_view kOwnCookies[] = {"SID", "PREFS"};

// Expect is not hop-by-hop, but this server has answered it already and holds the whole body.
bool hop_by_hop(std::string_view name, const Web::Headers& headers) {
  return Helpers::is_hop_by_hop(name, headers) || Web::iequals(name, "Expect");
}

// Whether `location` is a path on this server ("/x"; not "//host" or "/\host", which
// browsers read as another host, nor one with a tab or line break, which they drop): the
// companion is reached under this server's own path, so such a redirect stays here.
bool local_path(std::string_view location) {
  if (!location.starts_with('/') || location.starts_with("//") || location.starts_with("/\\")) return false;
  return std::none_of(location.begin(), location.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool own_cookie(std::string_view name) {
  for (std::string_view own : kOwnCookies)
    if (name == own) return true;
  return false;
}

std::string foreign_cookies(const Web::Headers& headers) {
  std::string out;
  for (const Web::RequestCookie& cookie : Web::request_cookies(headers)) {
    if (own_cookie(cookie.name)) continue;
    if (!out.empty()) out += "; ";
    out.append(cookie.name).append("=").append(cookie.value);
  }
  return out;
}

HttpClient::Request upstream_request(Http::Context& ctx, std::string method, bool with_body) {
  const Http::Request& incoming = ctx.request();
  HttpClient::Request request;
  request.method = std::move(method);
  request.target = std::string(incoming.path());
  if (const std::size_t mark = incoming.target().find('?'); mark != std::string::npos)
    request.target += incoming.target().substr(mark);

  bool cookies_done = false;
  for (const Web::Headers::Field& field : incoming.headers()) {
    if (hop_by_hop(field.name, incoming.headers())) continue;
    if (Web::iequals(field.name, "Cookie")) {
      if (cookies_done) continue;
      cookies_done = true;
      const std::string kept = foreign_cookies(incoming.headers());
      if (!kept.empty()) request.headers.add("Cookie", kept);
      continue;
    }
    request.headers.add(field.name, field.value);
  }
  if (with_body) request.body = incoming.body();
  return request;
}

// Whether the parameters of an Accept-Encoding item ("q=0.5") leave its coding wanted: any q
// value but zero.
bool wanted(std::string_view params) {
  const std::size_t q = params.find("q=");
  if (q == std::string_view::npos) return true;
  std::string_view value = params.substr(q + 2);
  value = value.substr(0, value.find_first_of(" \t;"));
  return value.find_first_not_of("0.") != std::string_view::npos;
}

// Calls `visit(coding, wanted)` for each coding of a Content-Encoding or Accept-Encoding value,
// in order, its name trimmed; stops when `visit` returns false.
template <class Visit>
void for_each_coding(std::string_view list, Visit&& visit) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    std::string_view name = item.substr(0, semicolon);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) continue;
    if (!visit(name, semicolon == std::string_view::npos || wanted(item.substr(semicolon + 1)))) return;
  }
}

bool decodable(std::string_view encoding) {
  bool any = false;
  bool known = true;
  for_each_coding(encoding, [&](std::string_view token, bool) {
    any = true;
    known = Web::iequals(token, "gzip") || Web::iequals(token, "x-gzip") || Web::iequals(token, "deflate") ||
            Web::iequals(token, "identity");
    return known;
  });
  return any && known;
}

// Whether the client's Accept-Encoding takes every coding of `encoding` but identity: a client
// that asked for identity alone gets identity, whatever the companion sent.
bool client_takes(const Web::Headers& headers, std::string_view encoding) {
  const std::string accepted = headers.joined("Accept-Encoding").value_or("");
  bool takes = true;
  for_each_coding(encoding, [&](std::string_view coding, bool) {
    if (Web::iequals(coding, "identity")) return true;
    bool named = false;
    for_each_coding(accepted, [&](std::string_view offered, bool offered_wanted) {
      const bool same = Web::iequals(offered, coding) || offered == "*" ||
                        (Web::iequals(offered, "gzip") && Web::iequals(coding, "x-gzip"));
      if (same) named = offered_wanted;
      return !same;
    });
    takes = named;
    return named;
  });
  return takes;
}

// The status of a relay that got no answer to pass on.
int failure_status(bool timed_out) { return timed_out ? 504 : 502; }

// Gives a client another exchange time limit for as long as it lives, then its usual one back.
class ExchangeLimit {
 public:
  ExchangeLimit(HttpClient::Client& client, Core::Duration limit)
      : client_(client), usual_(client.timeouts().exchange) {
    client_.timeouts().exchange = limit;
  }
  ~ExchangeLimit() { client_.timeouts().exchange = usual_; }
  ExchangeLimit(const ExchangeLimit&) = delete;
  ExchangeLimit& operator=(const ExchangeLimit&) = delete;

 private:
  HttpClient::Client& client_;
  Core::Duration usual_;
};

Core::Task<std::string> relay(Http::Context& ctx, std::string method, bool with_body) {
  if (method == "GET" && ctx.request().method() == "HEAD") method = "HEAD";
  const HttpClient::Request request = upstream_request(ctx, std::move(method), with_body);
  const bool decode = !ctx.request().headers().contains("Accept-Encoding");
  Http::Response& response = ctx.response();
  const Web::Headers headers_before = response.headers();
  const int status_before = response.status();

  std::optional<YtBackend::CompanionPool::Lease> lease;
  bool timed_out = false;
  bool refused = false;
  std::string failure;
  try {
    lease = co_await ctx.services().companion_client_pool().checkout();
  } catch (const Core::TimeoutError& error) {
    timed_out = true;
    failure = error.what();
  } catch (const std::exception& error) {
    failure = error.what();
  }

  for (int attempt = 0; lease && attempt < 2; ++attempt) {
    failure.clear();
    timed_out = false;
    try {
      if (attempt == 1) {
        (*lease)->client.close();
        YtBackend::CompanionWrapper fresh = co_await YtBackend::CompanionWrapper::new_(YtBackend::random_companion());
        **lease = std::move(fresh);
      }
      HttpClient::Client& client = (*lease)->client;
      const ExchangeLimit relay_limit(client, kRelayExchangeLimit);
      HttpClient::Request sent = request;
      HttpClient::Response answer = co_await client.exec(sent);
      co_await proxy_companion(ctx, answer, decode);
      co_return std::string();
    } catch (const HttpClient::TimeoutError& error) {
      timed_out = true;
      failure = error.what();
    } catch (const HttpClient::DecodeError& error) {
      failure = error.what();
      refused = true;
    } catch (const HttpClient::BodyTooLarge& error) {
      failure = error.what();
      refused = true;
    } catch (const ForeignType& error) {
      failure = error.what();
      refused = true;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    (*lease)->client.close();
    if (response.headers_sent()) {
      response.abandon();
      co_return std::string();
    }
    response.mutable_headers() = headers_before;
    response.set_status(status_before);
    // The companion answered, with a body this server will not relay: asking another would
    // only cost the same work again.
    if (refused) break;
  }

  if (Core::log_enabled(Core::LogLevel::Warn)) Core::write_log(Core::LogLevel::Warn, "Companion relay: " + failure);
  response.set_status(failure_status(timed_out));
  co_return std::string();
}

}  // namespace

Core::Task<void> proxy_companion(Http::Context& ctx, HttpClient::Response& answer, bool decode) {
  Http::Response& response = ctx.response();
  const Web::Headers& upstream = answer.headers();
  const std::optional<std::string> encoding = upstream.joined("Content-Encoding");
  const bool decoding =
      encoding && decodable(*encoding) && (decode || !client_takes(ctx.request().headers(), *encoding));
  if (const std::optional<std::string_view> type = upstream.get("Content-Type"); type && !player_type(*type))
    throw ForeignType();

  // A coded body is decoded whole, in the client's slices, before anything goes out, so that
  // one the decoder refuses becomes a failure of the relay and not a cut answer.
  std::string decoded;
  if (decoding) decoded = co_await answer.read_decoded_body(kMaxDecodedBody, *encoding, kMaxDecodedExpansion);

  response.set_status(answer.status());
  for (std::string_view name : kPlayerHeaders) {
    if (decoding && (name == "content-encoding" || name == "content-length")) continue;
    // In the companion's own spelling of the name.
    const auto field = std::find_if(upstream.begin(), upstream.end(),
                                    [name](const Web::Headers::Field& f) { return Web::iequals(f.name, name); });
    if (field != upstream.end()) response.set_header(field->name, upstream.joined(name).value_or(""));
  }
  if (const std::optional<std::string_view> location = upstream.get("Location"); location && local_path(*location))
    response.set_header("Location", *location);

  if (decoding) {
    response.write(decoded);
    co_return;
  }
  for (;;) {
    const std::string_view piece = co_await answer.read_some();
    if (piece.empty()) break;
    response.write(piece);
    co_await response.flush();
  }
}

Core::Task<std::string> get_companion(Http::Context& ctx) { return relay(ctx, "GET", false); }
Core::Task<std::string> post_companion(Http::Context& ctx) { return relay(ctx, "POST", true); }
Core::Task<std::string> options_companion(Http::Context& ctx) { return relay(ctx, "OPTIONS", false); }

}  // namespace Pavona::Routes::Companion
