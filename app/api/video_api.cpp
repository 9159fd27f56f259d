/*
 * Builds and sends the GET calls of the API. body() asks address() for the full URL, adds headers
 * and bounds, awaits the session and hands back the raw text, which fetch() then decodes. The
 * client holds its options by value but the session by reference, so the session must outlive it.
 */
#include "app/api/video_api.hpp"

#include "app/api/api_language.hpp"
#include "app/supervisor/local_service_manager.hpp"

#include <algorithm>
#include <stdexcept>

namespace Nimbrel::VideoAPI {

Client::Client(ClientOptions options, Platform::HttpSession& session)
    : options_(std::move(options)), session_(session) {}

const Client& Client::standard() {
  // The first call builds the client and later ones share it.
  static const Client client([] {
    ClientOptions options;
    options.base = *Platform::Url::parse(LocalServiceManager::pavonaURL());
    return options;
  }());
  return client;
}

Platform::Url Client::address(std::string_view path, const std::vector<QueryItem>& query, AppLanguage language) const {
  Platform::Url url = options_.base;
  for (;;) {
    // Each turn takes one segment: "api/v1" gives "api", then "v1". A trailing slash leaves an
    // empty last segment, which throws like a leading one.
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..")
      throw std::invalid_argument("VideoAPI: no call goes to the path " + std::string(path));
    url = url.appendingPathComponent(segment);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::vector<QueryItem> items = query;
  if (std::none_of(items.begin(), items.end(), [](const QueryItem& item) { return item.name == "hl"; }))
    items.push_back({"hl", std::string(requestLanguageCode(language))});
  return url.withQueryItems(items);
}

Platform::Task<std::string> Client::body(std::string path, std::vector<QueryItem> query, AppLanguage language,
                                         const Platform::Cancellation& cancellation) const {
  Platform::HttpRequest request;
  request.url = address(path, query, language).string();
  request.headers = {{"Accept-Language", std::string(acceptLanguage(language))}, {"Accept", "application/json"}};
  request.timeout = options_.timeout;
  request.maxBodyBytes = options_.maxBodyBytes;
  // The base is copied into the check, so it needs nothing of the client when a redirect comes; an
  // address that does not parse is refused.
  request.allowRedirect = [base = options_.base](const std::string& url) {
    const std::optional<Platform::Url> next = Platform::Url::parse(url);
    return next && next->sameOrigin(base);
  };
  Platform::HttpResponse response = co_await session_.exchange(std::move(request), cancellation);
  if (response.status < 200 || response.status > 299) throw APIError::unavailable();
  co_return std::move(response.body);
}

}  // namespace Nimbrel::VideoAPI
