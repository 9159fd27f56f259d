/*
 * Answers HTTP requests from recorded exchanges loaded once in the constructor, and logs each
 * answer it gives. A platform request is reduced to a key and a host, matched by the recording
 * index, then sent with the recorded status and headers, or answered with a placeholder picture or
 * a 404. Companion requests go through the bearer key and the video id before the player answers
 * are looked up. The page and gzip caches are keyed by address, so they rely on the recordings and
 * player answers staying unchanged after construction.
 */
#include "tests/support/fake_platform/fake_platform_service.hpp"

#include <array>
#include <boost/json/value.hpp>
#include <cstdio>

#include "lib/json/parse.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/core/time.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/server.hpp"
#include "tests/support/fake_platform/gzip.hpp"
#include "tests/support/solid_picture.hpp"

namespace TestSupport {
namespace {

using Pavona::Core::Task;
using Pavona::Http::Context;

// Fields that described the recorded transfer rather than the answer: the body is sent as it
// was decoded, with a length of its own.
constexpr std::array<std::string_view, 5> kTransferHeaders = {"content-encoding", "content-length", "transfer-encoding",
                                                              "connection", "keep-alive"};

// Header names are compared without regard to case, so a recorded "Content-Length" is dropped just
// like "content-length".
bool is_transfer_header(std::string_view name) {
  for (std::string_view dropped : kTransferHeaders) {
    if (Pavona::Web::iequals(name, dropped)) return true;
  }
  return false;
}

// What is shown for a picture of the image hosts that no recording holds: a channel's banner,
// which the platform crops out of a 16:9 picture ("=w<width>-fcrop64=1,..." at the end of its
// path) about six times as wide as high, as a strip of that shape; any other as a square.
const std::string& placeholder_picture(std::string_view target) {
  // Each picture is encoded on first use and then kept, so the returned reference stays valid.
  // 1060 by 175 is about 6.06 to 1, the banner shape described above.
  static const std::string square = solid_png(88, 88, 0x4a7bbd);
  static const std::string banner = solid_png(1060, 175, 0x4a7bbd);
  return target.find("-fcrop64=") != std::string_view::npos ? banner : square;
}

// The hosts of the platform's thumbnails, avatars and banners.
bool is_image_host(std::string_view host) {
  using namespace Pavona::Addresses;
  // The leading dot makes the suffix test match only subdomains, not another domain whose name
  // merely ends in the same letters.
  const std::string image_domain = "." + std::string(kPlatformImageDomain);
  return host.ends_with(image_domain) || host == kPlatformAvatarHost || host.ends_with(".ggpht.com") ||
         host.ends_with(".googleusercontent.com");
}

// Null stands for both an empty body and one that is not valid JSON, so a GET and a malformed POST
// still get a key and a log entry instead of an exception. Callers must check the kind of the
// value before reading members.
boost::json::value parse_body(const std::string& body) {
  if (body.empty()) return nullptr;
  try {
    return Json::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The Host header without its port ("[::1]:443" gives "[::1]").
std::string host_of(const Pavona::Http::Request& request) {
  std::string_view host = request.headers().get("Host").value_or("");
  std::size_t end = host.starts_with('[') ? host.find(']') : host.find(':');
  // The step past ']' is taken only when one was found: incrementing npos would wrap to 0 and give
  // an empty host. With no port and no bracket, npos makes substr keep the whole value.
  if (end != std::string_view::npos && host.starts_with('[')) ++end;
  return std::string(host.substr(0, end));
}

// Differences are gathered over the full length instead of stopping at the first one, so the time
// taken does not tell how many leading characters matched. Only a difference in length returns
// early.
bool same_secret(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

void complain(const std::string& line) {
  std::fprintf(stderr, "fake_platform: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// settings_ is declared before log_, so it is already filled when log_ reads the file name from
// it; the parameter itself has been moved from by then. Players are added in recording order,
// which decides ties between answers of equal rank, so the order of the case folders matters.
FakePlatformService::FakePlatformService(FakePlatformSettings settings)
    : settings_(std::move(settings)), log_(settings_.log_file) {
  for (const std::filesystem::path& folder : settings_.case_folders) recordings_.add_folder(folder);
  for (const PlatformExchange& exchange : recordings_.exchanges()) players_.add(exchange);
}

// Can be called for several servers: they then share this object's recordings, caches and log, and
// each serves both the platform and the companion paths. The wildcards would match the two fixed
// paths as well.
void FakePlatformService::install(Pavona::Http::Server& server) {
  server.get("/healthz", [this](Context& ctx) { return answer_health(ctx); });
  server.post("/companion/youtubei/v1/player", [this](Context& ctx) { return answer_player(ctx); });
  server.get("/*", [this](Context& ctx) { return answer_platform(ctx); });
  server.post("/*", [this](Context& ctx) { return answer_platform(ctx); });
}

Task<std::string> FakePlatformService::answer_platform(Context& ctx) {
  // The wait comes before the recording is picked, so a repeated request takes its turn in a
  // series only when its wait is over.
  if (settings_.delay.count() > 0) co_await Pavona::Core::sleep(settings_.delay);
  const Pavona::Http::Request& request = ctx.request();
  const boost::json::value body = parse_body(request.body());
  const PlatformRequestKey key = platform_request_key(request.method(), request.target(), body);
  const std::string host = host_of(request);
  // Call this once per request, because it moves the series on. With two recordings in the chosen
  // pool, three equal requests get the first, the second and the second again.
  const RecordingIndex::Match match = recordings_.next(request.method(), request.target(), body, host);
  Pavona::Http::Response& response = ctx.response();
  // Recordings win over placeholders, and any other method or host without a recording falls
  // through to the 404 below.
  if (!match.exchange && settings_.placeholder_images && (request.method() == "GET" || request.method() == "HEAD") &&
      is_image_host(host)) {
    response.set_status(200);
    response.set_content_type("image/png");
    record(ctx, key, 200);
    co_return placeholder_picture(request.target());
  }
  if (!match.exchange) {
    std::string line = "no recording for " + request.method() + " " + describe_key(key) + " (host \"" + host + "\")";
    complain(line);
    response.set_status(404);
    response.set_content_type("text/plain; charset=utf-8");
    record(ctx, key, 404);
    co_return line + "\n";
  }
  const PlatformExchange& exchange = *match.exchange;
  response.set_status(exchange.response.status);
  for (const auto& [name, value] : exchange.response.headers) {
    if (!is_transfer_header(name)) response.set_header(name, value);
  }
  record(ctx, key, exchange.response.status, exchange.case_name + "/" + exchange.file_name);
  // The content type is set after the recorded headers are copied, because the recording behind a
  // page is a JSON answer and its own type would otherwise stand.
  if (match.as_page) {
    response.set_content_type("text/html; charset=utf-8");
    write_body(ctx, page_of(exchange));
  } else {
    write_body(ctx, exchange.response.body);
  }
  // The body has already gone out through write_body, so nothing is left to return.
  co_return std::string();
}

// Builds the page on the first request for an exchange and returns the same string afterwards. Map
// nodes do not move, so its address can also serve as the key of the gzip cache in write_body.
const std::string& FakePlatformService::page_of(const PlatformExchange& exchange) {
  auto [page, added] = pages_.try_emplace(&exchange);
  // The platform's watch page carries its watch-next answer as the page's initial data.
  if (added) {
    page->second =
        "<!DOCTYPE html><html><head></head><body><script nonce=\"fake\">var ytInitialData = " + exchange.response.body +
        ";</script></body></html>";
  }
  return page->second;
}

Task<std::string> FakePlatformService::answer_player(Context& ctx) {
  const Pavona::Http::Request& request = ctx.request();
  const boost::json::value body = parse_body(request.body());
  const PlatformRequestKey key = platform_request_key(request.method(), request.target(), body);
  Pavona::Http::Response& response = ctx.response();
  response.set_content_type("text/plain; charset=utf-8");

  std::string_view authorization = request.headers().get("Authorization").value_or("");
  // The empty key is tested on its own, since otherwise the expected value would shrink to "Bearer
  // " with nothing after it. This check precedes those of the body, so a caller without the key
  // learns nothing about which videos have answers.
  if (settings_.companion_key.empty() || !same_secret(authorization, "Bearer " + settings_.companion_key)) {
    response.set_status(401);
    response.set_header("WWW-Authenticate", "Bearer");
    record(ctx, key, 401);
    co_return "Unauthorized\n";
  }

  // parse_body gives null for a missing or malformed body, which ends in the same 400 as an object
  // without a usable videoId.
  const boost::json::value* video = body.is_object() ? body.get_object().if_contains("videoId") : nullptr;
  if (!video || !video->is_string() || video->get_string().empty()) {
    response.set_status(400);
    record(ctx, key, 400);
    co_return "A JSON body with a videoId is required\n";
  }
  const std::string video_id(video->get_string());
  const std::string* answer = players_.find(video_id);
  if (!answer) {
    std::string line = "no player answer for videoId \"" + video_id + "\"";
    complain(line);
    response.set_status(404);
    record(ctx, key, 404);
    co_return line + "\n";
  }
  response.set_content_type("application/json; charset=UTF-8");
  record(ctx, key, 200);
  write_body(ctx, *answer);
  co_return std::string();
}

Task<std::string> FakePlatformService::answer_health(Context& ctx) {
  ctx.response().set_content_type("text/plain; charset=utf-8");
  record(ctx, platform_request_key("GET", ctx.request().target(), nullptr), 200);
  co_return "OK\n";
}

// Every answer path calls this once, before its body is sent. It takes method, host and target
// from the request again, so callers pass only what they worked out: key, status and recording.
void FakePlatformService::record(Context& ctx, const PlatformRequestKey& key, int status, std::string recording) {
  const Pavona::Http::Request& request = ctx.request();
  log_.record({request.method(), host_of(request), request.target(), key, status,
               std::string(request.headers().joined("Cookie").value_or("")), std::move(recording)});
}

// `body` must be a string that lives as long as the service and does not change, since the
// compressed copy is found by its address. A temporary could leave its address to another body,
// which would then get the wrong bytes. Recorded bodies, built pages and stored player answers all
// meet this.
void FakePlatformService::write_body(Context& ctx, const std::string& body) {
  Pavona::Http::Response& response = ctx.response();
  std::string_view accepted = ctx.request().headers().get("Accept-Encoding").value_or("");
  if (!settings_.gzip || body.empty() || !accepts_gzip(accepted)) {
    response.write(body);
    return;
  }
  // Each body is compressed at most once, when its entry is new; later requests reuse the stored
  // bytes.
  auto [packed, added] = gzipped_.try_emplace(&body);
  if (added) packed->second = gzip(body);
  response.set_header("Content-Encoding", "gzip");
  response.write(packed->second);
}

}  // namespace TestSupport
