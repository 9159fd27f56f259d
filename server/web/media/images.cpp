#include "server/web/media/images.hpp"

#include "server/base/core/resource_pool.hpp"
#include "server/base/core/time.hpp"
#include "server/base/process/services.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/yt_backend/client_pools.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/media/image_paths.hpp"
#include "server/web/media/proxy_file.hpp"
#include "server/web/media/proxy_headers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Pavona::Routes::Images {

namespace {

using YtBackend::YoutubeConnectionPool;

// How much of an unwanted upstream body (a 404 page, say) is read past so that the upstream
// connection can serve the next request; a longer one costs the connection instead.
constexpr std::size_t kDrainLimit = 64 * 1024;

// The largest image body relayed, and the time the whole of one may take: an image host that
// sends without end, or a byte at a time, costs the relay that long at most.
constexpr std::uint64_t kMaxImageSize = 8 * 1024 * 1024;
constexpr std::chrono::seconds kImageBodyTime{60};
// The longest an answer relayed from an image host may be kept by a browser or cache.
constexpr std::uint64_t kMaxImageAge = 86400;

enum class BodyOf { Success, SuccessAndNotFound };

// An image body past kMaxImageSize, found while it was being relayed.
class ImageTooLarge : public std::runtime_error {
 public:
  ImageTooLarge() : std::runtime_error("Image relay: the body is larger than an image may be") {}
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a successful answer may be relayed as it is: a body of an image type ("image/...")
// other than SVG, which is a document that runs scripts of this origin when opened, not
// announced longer than kMaxImageSize. An answer without a body (204) has none to judge.
bool relayable(const HttpClient::Response& answer) {
  if (answer.status() == 204) return true;
  const std::optional<std::string_view> type = answer.headers().get("Content-Type");
  if (!type) return false;
  const std::string media_type = lower(trimmed(type->substr(0, type->find(';'))));
  if (!media_type.starts_with("image/") || media_type == "image/svg+xml") return false;
  const std::optional<std::string_view> length = answer.headers().get("Content-Length");
  if (!length) return true;
  std::uint64_t bytes = 0;
  const std::string_view digits = trimmed(*length);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
  return error == std::errc() && end == digits.data() + digits.size() && bytes <= kMaxImageSize;
}

// The upstream's Cache-Control with every age past kMaxImageAge cut to it and "immutable"
// dropped; the other directives as sent.
std::string bounded_cache_control(std::string_view value) {
  std::string out;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view directive = trimmed(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    const std::string name = lower(directive.substr(0, directive.find('=')));
    if (name == "immutable" || directive.empty()) continue;
    std::string kept(directive);
    if ((name == "max-age" || name == "s-maxage") && directive.find('=') != std::string_view::npos) {
      const std::string_view digits = trimmed(directive.substr(directive.find('=') + 1));
      std::uint64_t age = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), age);
      if (error != std::errc() || end != digits.data() + digits.size() || age > kMaxImageAge)
        kept = name + "=" + std::to_string(kMaxImageAge);
    }
    if (!out.empty()) out += ", ";
    out += kept;
  }
  return out;
}

// Relays the body as Helpers::proxy_file does, stopping with ImageTooLarge past kMaxImageSize.
Core::Task<void> relay_image_body(HttpClient::Response& upstream, Http::Response& response) {
  std::uint64_t count = 0;
  std::size_t pending = 0;
  while (true) {
    const std::string_view piece = co_await upstream.read_some();
    if (piece.empty()) break;
    count += piece.size();
    if (count > kMaxImageSize) throw ImageTooLarge();
    response.write(piece);
    pending += piece.size();
    if (pending >= Helpers::kProxyBufferSize || count == piece.size()) {
      co_await response.flush();
      pending = 0;
      if (response.closed()) throw Http::IoError("Closed stream");
    }
  }
  if (pending > 0) co_await response.flush();
}

// A repeat of an exchange whose answer already went out in part.
class AnswerStarted : public std::runtime_error {
 public:
  AnswerStarted() : std::runtime_error("Image relay: the answer is already under way") {}
};

void allow_any_origin(Http::Response& response) { response.set_header("Access-Control-Allow-Origin", "*"); }

std::string_view param(Http::Context& ctx, std::string_view name) {
  return ctx.request().path_param(name).value_or(std::string_view{});
}

Core::Task<void> answer_status(Http::Context& ctx, int status) {
  ctx.response().set_status(status);
  co_await ctx.response().close();
}

// Puts the answer's headers back as they were before a relay began.
void restore_headers(Http::Response& response, const Web::Headers& saved) {
  std::vector<std::string> names;
  for (const auto& field : response.headers()) names.push_back(field.name);
  for (const auto& name : names) response.remove_header(name);
  for (const auto& field : saved) response.add_header(field.name, field.value);
}

// The status of an upstream failure: 504 when the upstream, or a free connection to it, took
// too long; 502 otherwise.
int failure_status(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpClient::TimeoutError&) {
    return 504;
  } catch (const Core::TimeoutError&) {
    return 504;
  } catch (...) {
    return 502;
  }
}

// Answers an upstream failure: 502 or 504 while nothing was sent; once the headers are out,
// the connection is dropped instead of ending a body that would look whole.
Core::Task<void> answer_failure(Http::Context& ctx, const Web::Headers& saved, std::exception_ptr failure) {
  Http::Response& response = ctx.response();
  if (response.headers_sent()) {
    response.abandon();
    co_return;
  }
  restore_headers(response, saved);
  allow_any_origin(response);
  co_await answer_status(ctx, failure_status(failure));
}

// Awaits the upstream work `upstream`; when it fails, answers as answer_failure does, with the
// answer's headers put back to `saved`, and gives false. (The failure is kept from its catch
// block, where answer_failure's co_await may not stand.)
Core::Task<bool> upstream_or_failure(Http::Context& ctx, const Web::Headers& saved, Core::Task<void> upstream) {
  std::exception_ptr failure;
  try {
    co_await std::move(upstream);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return true;
  co_await answer_failure(ctx, saved, failure);
  co_return false;
}

Core::Task<void> drain(HttpClient::Client& client, HttpClient::Response& answer) {
  std::size_t skipped = 0;
  while (!answer.body_complete()) {
    if (skipped > kDrainLimit) {
      client.close();
      co_return;
    }
    const std::string_view piece = co_await answer.read_some();
    if (piece.empty()) break;
    skipped += piece.size();
  }
}

// Sends GET (HEAD for a HEAD request) of `target` through `pool` and relays the answer.
Core::Task<void> fetch_and_relay(Http::Context& ctx, YoutubeConnectionPool& pool, std::string target, BodyOf body_of) {
  Http::Response& response = ctx.response();
  const Web::Headers saved = response.headers();
  const bool head = ctx.request().method() == "HEAD";

  YoutubeConnectionPool::Request exchange = [&](HttpClient::Client& client) -> Core::Task<void> {
    if (response.headers_sent()) throw AnswerStarted();
    restore_headers(response, saved);

    HttpClient::Request request;
    request.method = head ? "HEAD" : "GET";
    request.target = target;
    Helpers::copy_forwarded_headers(ctx.request().headers(), request.headers);
    // The client would otherwise ask for gzip on its own, and a coded body that the requester
    // never accepted would be relayed as it came.
    request.headers.set_default("Accept-Encoding", "identity");
    HttpClient::Response answer = co_await client.exec(request);

    const int status = answer.status();
    if (status >= 200 && status < 300 && !relayable(answer)) {
      // Another kind of document, or too large a one: nothing of it reaches this origin.
      client.close();
      response.set_status(502);
      co_await response.close();
      co_return;
    }
    response.set_status(status);
    // A link or a download name would speak for this origin; how long the answer is kept is
    // this server's choice.
    Helpers::copy_response_headers(answer.headers(), response, {"link", "content-disposition", "cache-control"});
    if (const std::optional<std::string_view> cache = answer.headers().get("Cache-Control")) {
      if (std::string bounded = bounded_cache_control(*cache); !bounded.empty())
        response.set_header("Cache-Control", bounded);
    }
    allow_any_origin(response);
    if (head) co_return;
    if (status < 300 || (status == 404 && body_of == BodyOf::SuccessAndNotFound)) {
      co_await Core::with_deadline(relay_image_body(answer, response), Core::after(kImageBodyTime),
                                   "Image relay: the body");
      co_return;
    }
    response.remove_header("Content-Length");
    co_await drain(client, answer);
  };

  co_await upstream_or_failure(ctx, saved, pool.client(exchange));
}

// Relays `target` from `pool`; without a target that can go upstream, answers 400.
Core::Task<std::string> relay_or_refuse(Http::Context& ctx, YoutubeConnectionPool& pool,
                                        std::optional<std::string> target, BodyOf body_of) {
  allow_any_origin(ctx.response());
  if (target) {
    co_await fetch_and_relay(ctx, pool, std::move(*target), body_of);
  } else {
    co_await answer_status(ctx, 400);
  }
  co_return std::string{};
}

// Relays the request's target as received from the image subdomain `subdomain`.
Core::Task<std::string> image_on(Http::Context& ctx, std::string_view subdomain) {
  return relay_or_refuse(ctx, YtBackend::get_ytimg_pool(subdomain), relayed_target(ctx.request().target()),
                         BodyOf::Success);
}

// The first fallback name whose HEAD answers 200, with ".jpg"; nothing when none does.
Core::Task<std::optional<std::string>> existing_thumbnail(YoutubeConnectionPool& pool, std::string_view id) {
  for (std::string_view candidate : kThumbnailFallbacks) {
    const std::string name = std::string(candidate) + ".jpg";
    const std::string target = thumbnail_target(id, name);
    int status = 0;
    YoutubeConnectionPool::Request probe = [&](HttpClient::Client& client) -> Core::Task<void> {
      HttpClient::Request request;
      request.method = "HEAD";
      request.target = target;
      HttpClient::Response answer = co_await client.exec(request);
      status = answer.status();
    };
    co_await pool.client(probe);
    if (status == 200) co_return name;
  }
  co_return std::nullopt;
}

// Replaces `name` by the first fallback name whose HEAD answers 200, when one does.
Core::Task<void> pick_thumbnail(YoutubeConnectionPool& pool, std::string_view id, std::string& name) {
  std::optional<std::string> found = co_await existing_thumbnail(pool, id);
  if (found) name = std::move(*found);
}

}  // namespace

Core::Task<std::string> ggpht(Http::Context& ctx) {
  return relay_or_refuse(ctx, ctx.services().image_client_pool(), ggpht_target(ctx.request().path()), BodyOf::Success);
}

Core::Task<std::string> storyboard_preflight(Http::Context& ctx) {
  Http::Response& response = ctx.response();
  allow_any_origin(response);
  response.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
  response.set_header("Access-Control-Allow-Headers", "Content-Type, Range");
  co_await response.close();
  co_return std::string{};
}

Core::Task<std::string> get_storyboard(Http::Context& ctx) {
  allow_any_origin(ctx.response());
  const std::string_view authority = param(ctx, "authority");
  if (!is_storyboard_authority(authority)) {
    co_await answer_status(ctx, 400);
    co_return std::string{};
  }
  std::string target =
      storyboard_target(param(ctx, "id"), param(ctx, "storyboard"), param(ctx, "index"), ctx.request().query());
  ctx.response().set_header("Connection", "close");
  co_await fetch_and_relay(ctx, YtBackend::get_ytimg_pool(authority), std::move(target), BodyOf::Success);
  co_return std::string{};
}

Core::Task<std::string> s_p_image(Http::Context& ctx) { return image_on(ctx, "i9"); }

Core::Task<std::string> cover_image(Http::Context& ctx) { return image_on(ctx, "i"); }

Core::Task<std::string> yts_image(Http::Context& ctx) {
  return relay_or_refuse(ctx, ctx.services().platform_client_pool(), relayed_target(ctx.request().target()),
                         BodyOf::SuccessAndNotFound);
}

Core::Task<std::string> thumbnails(Http::Context& ctx) {
  allow_any_origin(ctx.response());
  const std::string id(param(ctx, "id"));
  std::string name(param(ctx, "name"));
  YoutubeConnectionPool& pool = YtBackend::get_ytimg_pool("i");

  if (name == kFallbackThumbnail) {
    const Web::Headers unchanged = ctx.response().headers();
    const bool probed = co_await upstream_or_failure(ctx, unchanged, pick_thumbnail(pool, id, name));
    if (!probed) co_return std::string{};
  }
  co_await fetch_and_relay(ctx, pool, thumbnail_target(id, name), BodyOf::Success);
  co_return std::string{};
}

}  // namespace Pavona::Routes::Images
