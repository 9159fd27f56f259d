/*
 * Relays media from an upstream host to the client, in one exchange (relay_segment) or as a series
 * of ranged requests (relay_chunks). The chunked relay learns the length from the first answer
 * where it can, holds later answers to it, and continues after a broken connection from the first
 * byte not yet passed on. A counting filter in the response's output chain measures that progress.
 * Both relays save the response headers on entry, so that a failure before anything is sent can
 * still be turned into a plain error answer.
 */
#include "server/web/media/playback_stream.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/proxy_video_url.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/errors.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/errors.hpp"
#include "server/web/http/output.hpp"
#include "server/web/http/redirect.hpp"
#include "server/web/media/proxy_file.hpp"
#include "server/web/media/proxy_headers.hpp"
#include "server/web/media/video_playback.hpp"

#include <charconv>
#include <chrono>

namespace Pavona::Media {

namespace {

using Core::Task;
using Routes::VideoPlayback::kPlaybackChunkSize;
using Routes::VideoPlayback::kResumeAttempts;

// A chunk is relayed at the pace of the client, which may be a player that reads slowly.
constexpr auto kChunkExchangeLimit = std::chrono::minutes(15);

// A byte position or count of a range: decimal digits whose value is at most
// kMaxRangePosition, so that no sum the relay makes of it can overflow.
std::optional<std::int64_t> decimal(std::string_view text) {
  // from_chars would accept a leading minus sign, hence the check of the first character. Text
  // after the digits, as in "12x", is refused through the end pointer.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value > kMaxRangePosition) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Counts the body bytes that pass towards the client.
class BodyCounter : public Http::OutputFilter {
 public:
  using OutputFilter::OutputFilter;
  void write(std::string_view bytes) override {
    // Counted only after the write returns, so bytes of a write that throws are not taken as
    // delivered.
    OutputFilter::write(bytes);
    count_ += static_cast<std::int64_t>(bytes.size());
  }
  std::int64_t count() const { return count_; }

 private:
  std::int64_t count_ = 0;
};

struct ContentRange {
  std::int64_t first = 0;
  std::optional<std::int64_t> total;
};

// "bytes a-b/total" (total may be "*").
std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = trim(value);
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.rfind('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  auto first = decimal(trim(value.substr(0, dash)));
  if (!first) return std::nullopt;
  // For "bytes 0-99/1000" this gives first 0 and total 1000; with "*" as the total, decimal()
  // fails and the total stays empty while the range still counts as parsed.
  ContentRange range{*first, decimal(trim(value.substr(slash + 1)))};
  return range;
}

bool is_chunked(const Web::Headers& headers) {
  const std::optional<std::string> coding = headers.joined("Transfer-Encoding");
  if (!coding) return false;
  std::string lower = *coding;
  // Transfer coding names are case-insensitive, and the substring search also finds "chunked" in a
  // list such as "gzip, chunked".
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("chunked") != std::string::npos;
}

// Whether a failure broke the upstream connection in the middle of an answer.
bool broken_connection(const std::exception& error) {
  if (dynamic_cast<const HttpClient::IoError*>(&error)) return true;
  // The match is on the client library's exact message, so rewording that message would end
  // resuming after cut bodies.
  return dynamic_cast<const HttpClient::ProtocolError*>(&error) &&
         std::string_view(error.what()) == "Unexpected end of http response body";
}

enum class Failure { None, Upstream, Timeout, Client };

// An Http::IoError concerns the client's own connection; whatever is not recognised counts as the
// upstream's failure.
Failure failure_of(const std::exception& error) {
  if (dynamic_cast<const Http::IoError*>(&error)) return Failure::Client;
  if (dynamic_cast<const HttpClient::TimeoutError*>(&error)) return Failure::Timeout;
  return Failure::Upstream;
}

// Ends an answer that failed: 502 (504 for a time-out) with no body while nothing was sent,
// else a broken-off connection, so that a short body never looks whole.
void fail(Http::Context& ctx, const Web::Headers& headers_before, Failure failure) {
  Http::Response& response = ctx.response();
  // With the client's connection failed, there is no one left to receive an error answer.
  if (failure == Failure::Client) return;
  if (response.headers_sent()) {
    response.abandon();
    return;
  }
  // Restoring the saved headers removes what the relay had set, such as a Content-Length or
  // Content-Range for a body that will not follow.
  response.mutable_headers() = headers_before;
  response.set_status(failure == Failure::Timeout ? 504 : 502);
  response.set_content_type("text/plain");
}

std::string download_name(std::string_view title) { return Percent::encode(title, Percent::kUnreserved); }

}  // namespace

std::optional<ByteRange> parse_client_range(std::string_view value) {
  value = trim(value);
  if (value.starts_with("bytes=")) value.remove_prefix(6);
  // Of a list, only the first range is used: "bytes=0-99,200-299" gives 0 to 99. find() returning
  // npos makes substr take the whole text.
  const std::string_view first = trim(value.substr(0, value.find(',')));
  const std::size_t dash = first.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view from = trim(first.substr(0, dash));
  const std::string_view to = trim(first.substr(dash + 1));
  if (from.empty() && to.empty()) return std::nullopt;
  ByteRange range;
  if (!from.empty()) {
    auto start = decimal(from);
    if (!start) return std::nullopt;
    range.start = *start;
  }
  if (!to.empty()) {
    range.end = decimal(to);
    // A reversed range such as "9-5" is refused, so relay_chunks can rely on an end that is not
    // before the start.
    if (!range.end || *range.end < range.start) return std::nullopt;
  }
  return range;
}

std::string refuse_range(Http::Context& ctx) {
  ctx.response().set_header("Access-Control-Allow-Origin", "*");
  ctx.response().set_content_type("text/plain");
  ctx.response().set_status(416);
  return {};
}

Task<std::unique_ptr<HttpClient::Client>> open_media_client(const std::string& origin) {
  std::unique_ptr<HttpClient::Client> client = co_await YtBackend::make_client(Web::Url::parse(origin), true);
  // Set on each client opened here, so the replacement that relay_chunks opens after a break gets
  // the same limit as the first.
  client->timeouts().exchange = kChunkExchangeLimit;
  co_return client;
}

HttpClient::Request upstream_request(std::string method, std::string url, const Web::Headers& headers) {
  HttpClient::Request request;
  request.method = std::move(method);
  request.target = std::move(url);
  for (const auto& field : headers) request.headers.add(field.name, field.value);
  return request;
}

// One exchange without resuming: a break in the middle of the body goes straight to fail().
Task<void> relay_segment(Http::Context& ctx, const PlaybackPlan& plan, std::unique_ptr<HttpClient::Client> client) {
  Http::Response& response = ctx.response();
  const Web::Headers headers_before = response.headers();
  Failure failure = Failure::None;
  try {
    HttpClient::Request get = upstream_request("GET", plan.url, plan.upstream_headers);
    HttpClient::Response answer = co_await client->exec(get);
    Helpers::copy_response_headers(answer.headers(), response);
    response.set_header("Access-Control-Allow-Origin", "*");
    if (auto location = answer.headers().get("Location")) {
      // A length taken over from the upstream would describe its body, not that of this redirect.
      // The Location is rewritten so that the client comes back through the proxy.
      response.remove_header("Content-Length");
      Http::redirect(ctx, HttpServer::Utils::proxy_video_url(*location, plan.region));
    } else {
      response.set_status(answer.status());
      co_await Helpers::proxy_file(answer, ctx);
    }
  } catch (const std::exception& error) {
    failure = failure_of(error);
  }
  client->close();
  if (failure != Failure::None) fail(ctx, headers_before, failure);
}

Task<void> relay_chunks(Http::Context& ctx, PlaybackPlan& plan, std::unique_ptr<HttpClient::Client> client) {
  Http::Request& request = ctx.request();
  Http::Response& response = ctx.response();
  const bool head = request.method() == "HEAD";
  const Web::Headers headers_before = response.headers();
  // The counter wraps the output in use so far and then belongs to the response; `sent` only
  // refers to it.
  auto counter_owner = std::make_unique<BodyCounter>(response.output());
  BodyCounter& sent = *counter_owner;
  response.push_output(std::move(counter_owner));

  const std::int64_t start = plan.range ? plan.range->start : 0;
  std::optional<std::int64_t> end = plan.range ? plan.range->end : std::nullopt;
  std::int64_t chunk_start = start;
  // An end at most kPlaybackChunkSize past the start is asked for in one go. With a chunk size of
  // 10, the range 0-10 goes as a single request, but 0-11 goes as 0-9 and then 10-11.
  std::int64_t chunk_end = !end || *end - start > kPlaybackChunkSize ? start + kPlaybackChunkSize - 1 : *end;
  bool first = true;
  bool ranged = false;  // the first answer named its range, so every later one must too
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> announced;  // the Content-Length given to the client
  bool whole = false;                     // the answer is the whole resource, not a range of it
  int resumes = 0;
  Failure failure = Failure::None;

  while (true) {
    if (total) {
      // An end the client named past the resource ends with the resource.
      if (!end || *end > *total - 1) end = *total - 1;
    }
    // The normal end of a relay whose end is known: the previous chunk reached the last byte.
    if (end && chunk_start > *end) break;
    if (end && chunk_end > *end) chunk_end = *end;
    // Replaces the range of the previous round in the plan itself, which is why the plan is not
    // const.
    plan.upstream_headers.set("range", "bytes=" + std::to_string(chunk_start) + "-" + std::to_string(chunk_end));
    // The count at the start of this round gives both the size of the chunk received and the
    // offset at which to resume.
    const std::int64_t before = sent.count();
    bool resume = false;
    bool done = false;
    try {
      HttpClient::Request get = upstream_request(head ? "HEAD" : "GET", plan.url, plan.upstream_headers);
      HttpClient::Response answer = co_await client->exec(get);
      const Web::Headers& upstream = answer.headers();
      if (first) {
        const int status = answer.status();
        // Ranges are sent upstream even when the client named none; such a client has to see 200,
        // as it did not ask for a part.
        response.set_status(!plan.client_range && status == 206 ? 200 : status);
        // The upstream Content-Range describes one chunk only; the client's own is composed below
        // from the entire span.
        Helpers::copy_response_headers(upstream, response, {"content-range"});
        response.set_header("Access-Control-Allow-Origin", "*");
        if (auto location = upstream.get("Location")) {
          std::string target = HttpServer::Utils::proxy_video_url(*location, plan.region);
          if (plan.title) target.append("&title=").append(Percent::form_encode(*plan.title));
          response.remove_header("Content-Length");
          Http::redirect(ctx, target);
          break;
        }
        if (plan.title) {
          // Percent-encoding leaves no quote or space in the name, so the same text fits the
          // quoted form and the extended one: "a b" becomes "a%20b".
          const std::string name = download_name(*plan.title);
          response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"; filename*=UTF-8''" + name);
        }
        // Cleared only after an answer has arrived. If the connection breaks before that, the
        // repeated request is still handled as the first and sets the status and headers.
        first = false;
        if (status < 200 || status >= 300) {
          // An upstream refusal is relayed as such, without its body.
          response.remove_header("Content-Length");
          if (status == 416) {
            if (auto range = upstream.get("Content-Range")) response.set_header("Content-Range", *range);
          }
          break;
        }
        // A chunked answer sets neither a total nor an announced length, so without an end from
        // the client the relay runs until a chunk falls short or the upstream answers 416.
        if (!is_chunked(upstream)) {
          std::optional<ContentRange> range;
          if (auto value = upstream.get("Content-Range")) range = parse_content_range(*value);
          if (range && range->total) {
            ranged = true;
            total = *range->total;
            if (!end || *end > *total - 1) end = *total - 1;
            if (plan.client_range) {
              // For a start of 100, no end and a total of 1000, the client is told "bytes
              // 100-999/1000" and a length of 900.
              response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(*end) + "/" +
                                                       std::to_string(*total));
              announced = *end + 1 - start;
            } else {
              announced = *total;
            }
            response.set_header("Content-Length", std::to_string(*announced));
          } else if (status == 200 && upstream.contains("Content-Length")) {
            // The host ignored the range and sends everything: relayed as it comes.
            whole = true;
          } else {
            // With neither a total nor a complete 200 answer of stated length, there is no length
            // to give the client.
            failure = Failure::Upstream;
            break;
          }
        }
        // The first answer already holds the headers a HEAD needs, so no further chunk is
        // requested.
        if (head) break;
      } else {
        // Without a total, asking past the end is how the end shows.
        if (!total && answer.status() == 416) break;
        std::optional<ContentRange> range;
        if (auto value = upstream.get("Content-Range")) range = parse_content_range(*value);
        // A later chunk must begin exactly where the last one stopped, or the client would get
        // bytes at the wrong position. A 200 here would start over from byte 0 and is refused; a
        // missing Content-Range passes only if the first answer had no usable one either.
        const bool continues = answer.status() == 206 && (range ? range->first == chunk_start : !ranged);
        if (!continues) {
          failure = Failure::Upstream;
          break;
        }
      }
      co_await Helpers::proxy_file(answer, ctx);
      const std::int64_t got = sent.count() - before;
      if (whole) break;
      if (got != chunk_end - chunk_start + 1) {
        // Without a total, a short or empty chunk is the end of the resource; with one, the
        // upstream broke its word.
        if (total) failure = Failure::Upstream;
        break;
      }
      // chunk_end may now lie past the end; the top of the loop cuts it back before the next
      // request.
      chunk_start = chunk_end + 1;
      chunk_end += kPlaybackChunkSize;
    } catch (const std::exception& error) {
      // A host that ignored the range cannot be asked for just the remainder, so a whole answer is
      // not resumed. The attempts are counted over the entire relay, not for each chunk.
      if (broken_connection(error) && !whole && resumes < kResumeAttempts) {
        // Only noted here, because C++ does not allow co_await inside a catch handler; the new
        // client is opened after it.
        resume = true;
      } else {
        failure = failure_of(error);
        done = true;
      }
    }
    if (done) break;
    if (resume) {
      ++resumes;
      // If chunk 0-99 breaks after 40 bytes were passed on, the next request asks for 40-99.
      // chunk_end stays, so the size check then expects 60 bytes.
      chunk_start += sent.count() - before;
      client->close();
      try {
        client = co_await open_media_client(plan.origin);
      } catch (const std::exception& error) {
        failure = failure_of(error);
        break;
      }
    }
  }
  client->close();
  // Compares the bytes passed on with the length promised to the client, so a shortfall drops the
  // connection instead of ending like a complete answer. A HEAD has no body to count.
  if (failure == Failure::None && announced && !head && sent.count() != *announced) failure = Failure::Upstream;
  if (failure != Failure::None) fail(ctx, headers_before, failure);
}

}  // namespace Pavona::Media
