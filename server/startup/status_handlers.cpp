#include "server/startup/status_handlers.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "lib/percent/percent.hpp"
#include "lib/xml/document.hpp"
#include "server/base/core/blocking_queue.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/url.hpp"
#include "server/content/videos/video_id.hpp"
#include "server/pages/layout/error_pages.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/mime_types.hpp"
#include "server/web/http/redirect.hpp"

namespace Pavona::Startup {

namespace {

constexpr std::string_view kOldStoryboardPrefix = "/v1/storyboards/sb";
// "/v1/storyboards" is dropped, so that "/sb..." remains.
constexpr std::size_t kOldStoryboardCut = 15;

bool is_word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The item of a path of one segment: a video id, or one or more word characters.
std::optional<std::string_view> short_link_item(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::string_view item = path.substr(1);
  if (Videos::is_video_id(item)) return item;
  if (item.empty()) return std::nullopt;
  for (char c : item)
    if (!is_word_character(c)) return std::nullopt;
  return item;
}

struct PlatformAnswer {
  int status = 0;
  std::optional<std::string> location;
  std::string body;
};

Core::Task<void> ask_once(HttpClient::Client& client, const std::string& method, const std::string& target,
                          PlatformAnswer& answer) {
  HttpClient::Request request;
  request.method = method;
  request.target = target;
  HttpClient::Response response = co_await client.exec(request);
  answer.status = response.status();
  std::optional<std::string_view> location = response.headers().get("Location");
  answer.location = location ? std::optional<std::string>(*location) : std::nullopt;
  answer.body = co_await response.read_decoded_body(kMaxShortLinkPageSize);
}

Core::Task<PlatformAnswer> ask_platform(YtBackend::YoutubeConnectionPool& platform, std::string method,
                                        std::string target) {
  PlatformAnswer answer;
  YtBackend::YoutubeConnectionPool::Request attempt = [&](HttpClient::Client& client) {
    return ask_once(client, method, target, answer);
  };
  co_await YtBackend::ask_platform(platform, std::move(attempt));
  co_return answer;
}

// What the platform's page says about the item: the last segment of its canonical address
// (an empty text for a canonical link without one), or nothing when the page has no canonical
// link or its address is empty.
std::optional<std::string> canonical_channel(const std::string& page) {
  const Xml::Document document = Xml::Document::parse_html(page);
  const std::optional<Xml::Node> link = document.xpath_first("//link[@rel='canonical']");
  if (!link) return std::nullopt;
  const std::optional<std::string> href = link->attribute("href");
  if (!href) return std::string();
  if (href->empty()) return std::nullopt;
  return href->substr(href->rfind('/') + 1);
}

// Whether the path names a file a page loads: one under an asset folder, or one whose
// extension the static files know a media type for. A missing one is not sent home, which
// would hand the page HTML for its style sheet, script or icon.
bool names_an_asset(std::string_view path) {
  for (std::string_view folder : {"/css/", "/js/", "/fonts/", "/videojs/"}) {
    if (path.starts_with(folder)) return true;
  }
  return Http::mime_type(path.substr(path.rfind('/') + 1)) != "application/octet-stream";
}

// Where the short link `item` leads, as the platform tells: a channel, a video or home.
// Raises the platform's failures.
Core::Task<std::string> follow_short_link(Http::Context& ctx, const std::string& item) {
  Http::Request& request = ctx.request();
  YtBackend::YoutubeConnectionPool& platform = ctx.services().platform_client_pool();
  PlatformAnswer answer = co_await ask_platform(platform, "GET", "/" + item);
  if (answer.status == 301 && answer.location) {
    const std::string next = Web::Url::split(*answer.location).request_target();
    answer = co_await ask_platform(platform, "GET", next);
  }
  if (answer.body.empty()) co_return Http::redirect(ctx, "/");

  if (std::optional<std::string> channel = canonical_channel(answer.body)) {
    if (channel->empty()) co_return Http::redirect(ctx, "/");  // no address: nothing to follow
    co_return Http::redirect(ctx, "/channel/" + Percent::form_encode(*channel));
  }

  if (Videos::is_video_id(item)) {
    const PlatformAnswer watch = co_await ask_platform(platform, "HEAD", "/watch?v=" + item);
    if (watch.status != 404) {
      std::string target = "/watch?v=" + item;
      if (!request.query().empty()) {
        target += '&';
        target += request.query().to_string();
      }
      co_return Http::redirect(ctx, target);
    }
  }
  co_return Http::redirect(ctx, "/");
}

}  // namespace

Core::Task<std::string> not_found_handler(Http::Context& ctx, const std::exception*) {
  Http::Request& request = ctx.request();
  const std::string_view path = request.path();

  if (ctx.services().public_base_url.empty() && path.starts_with(kOldStoryboardPrefix)) {
    std::string target(path.substr(kOldStoryboardCut));
    target += '?';
    target += request.query().to_string();
    co_return Http::redirect(ctx, target);
  }

  if (names_an_asset(path)) {
    ctx.response().set_content_type("text/plain");
    co_return "Not Found";
  }

  const std::optional<std::string_view> found = short_link_item(path);
  if (!found) co_return Http::redirect(ctx, "/");
  const std::string item(*found);

  // The platform failing while a short link is looked up is told like any platform failure,
  // not passed on as the handler's own fault.
  std::optional<PlatformFailureException> failed;
  try {
    co_return co_await follow_short_link(ctx, item);
  } catch (const PlatformFailureException& failure) {
    failed = failure;
  }
  co_return Frontend::error_template_helper(ctx, failed->http_status(), *failed);
}

Core::Task<std::string> unavailable_handler(Http::Context& ctx, const std::exception* error) {
  if (dynamic_cast<const Core::QueueFull*>(error) != nullptr)
    co_return Frontend::error_template_helper(ctx, 503, "sign_in_busy");
  co_return Frontend::error_template_helper(ctx, 503, "error_database_unreachable");
}

Core::Task<std::string> server_error_handler(Http::Context& ctx, const std::exception* error) {
  if (!error) co_return Frontend::error_template_helper(ctx, 500, "Internal Server Error");
  co_return Frontend::error_template_helper(ctx, 500, *error);
}

}  // namespace Pavona::Startup
