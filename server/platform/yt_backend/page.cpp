/*
 * Fetches a page of the platform, or only its status, through a connection pool. get_page lets
 * simultaneous callers with the same target and cookie wait for one shared read, which runs
 * get_once by way of ask_platform. The attempts return nothing: they write into variables of the
 * coroutine that awaits them, so those variables have to live until the attempt is over.
 */
#include "server/platform/yt_backend/page.hpp"

#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/platform/yt_backend/post_json.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"

#include <utility>

namespace YoutubeAPI {

using Pavona::Core::Task;
namespace HttpClient = Pavona::HttpClient;
namespace YtBackend = Pavona::YtBackend;

namespace {

// The "name=value" before the first ";" of a Set-Cookie value, blanks around it dropped.
std::string cookie_pair(std::string_view set_cookie) {
  // Without a ";" find returns npos and substr keeps the whole value. "a=1; Path=/" gives "a=1",
  // and "a=1" stays as it is.
  std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
  while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
  while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
  return std::string(pair);
}

Task<void> get_once(const std::string& target, const std::string& cookie, Page& page, HttpClient::Client& client) {
  HttpClient::Request request;
  request.target = target;
  // An empty cookie means that no Cookie header is sent at all, not one with an empty value.
  if (!cookie.empty()) request.headers.set("Cookie", cookie);
  HttpClient::Response response = co_await client.exec(request);
  page.status = response.status();
  // The page belongs to the caller, so an attempt run again on it must not add to the cookies of
  // the one before; status and body are simply overwritten.
  page.cookies.clear();
  for (std::string_view field : response.headers().get_all("Set-Cookie")) {
    std::string pair = cookie_pair(field);
    // A field with no "=" before its first ";" is no cookie pair and is dropped.
    if (pair.find('=') != std::string::npos) page.cookies.push_back(std::move(pair));
  }
  page.body = co_await response.read_decoded_body(kMaxAnswerSize);
}

// Returns without reading the body, since the status is known as soon as exec has delivered the
// response.
Task<void> status_once(const std::string& target, int& status, HttpClient::Client& client) {
  HttpClient::Request request;
  request.target = target;
  HttpClient::Response response = co_await client.exec(request);
  status = response.status();
}

}  // namespace

Task<int> get_status(YtBackend::YoutubeConnectionPool& pool, std::string target) {
  int status = 0;
  // A plain lambda that starts a coroutine: status_once receives references to the variables of
  // get_status, so its task does not depend on the lambda object itself.
  YtBackend::YoutubeConnectionPool::Request attempt = [&target, &status](HttpClient::Client& client) {
    return status_once(target, status, client);
  };
  co_await YtBackend::ask_platform(pool, std::move(attempt));
  co_return status;
}

Task<Page> get_page(YtBackend::YoutubeConnectionPool& pool, std::string target) {
  return get_page(pool, std::move(target), std::string());
}

Task<Page> get_page(YtBackend::YoutubeConnectionPool& pool, std::string target, std::string cookie) {
  // Askers of the very same page while it is under way share its answer, or its failure.
  std::string key = target;
  // The cookie is part of the key so that a page fetched with one cookie is not given to an asker
  // with another. The line break keeps the parts distinct: "/a" with "b=1" gives "/a\nb=1", which
  // differs from the key of "/ab=1" without a cookie.
  key.append(1, '\n').append(cookie);
  auto ask = [&pool, &target, &cookie]() -> Task<Page> {
    Page page;
    YtBackend::YoutubeConnectionPool::Request attempt = [&target, &cookie, &page](HttpClient::Client& client) {
      return get_once(target, cookie, page, client);
    };
    co_await YtBackend::ask_platform(pool, std::move(attempt));
    co_return page;
  };
  Task<std::shared_ptr<const Page>> asking = Pavona::Core::shared_read(pool.reads(), std::move(key), ask);
  const std::shared_ptr<const Page> page = co_await std::move(asking);
  // Returns a copy, because the page is const and may still be held by the other askers.
  co_return *page;
}

}  // namespace YoutubeAPI
