/*
 * Fetches one target over the platform's connection pool and returns either the status alone or
 * the status with the body. The target and the result live in the public call's coroutine frame;
 * the pool is handed a callback that starts one request with the client it supplies. The helpers
 * answer by writing through references, so the result is complete once the pool's await has
 * finished.
 */
#include "server/yt_backend/page.hpp"

#include "server/http_client/response.hpp"
#include "server/yt_backend/client_pools.hpp"
#include "server/yt_backend/post_json.hpp"

#include <utility>

namespace YoutubeAPI {

using Pavona::Core::Task;
namespace HttpClient = Pavona::HttpClient;
namespace YtBackend = Pavona::YtBackend;

namespace {

Task<void> get_once(const std::string& target, Page& page, HttpClient::Client& client) {
  HttpClient::Request request;
  request.target = target;
  HttpClient::Response response = co_await client.exec(request);
  page.status = response.status();
  // Awaited while `response` is still alive in this frame; the limit applies to the decoded body.
  page.body = co_await response.read_decoded_body(kMaxAnswerSize);
}

Task<void> status_once(const std::string& target, int& status, HttpClient::Client& client) {
  HttpClient::Request request;
  request.target = target;
  HttpClient::Response response = co_await client.exec(request);
  status = response.status();
}

}  // namespace

Task<int> get_status(std::string target) {
  int status = 0;
  YtBackend::YoutubeConnectionPool::Request attempt = [&target, &status](HttpClient::Client& client) {
    return status_once(target, status, client);
  };
  co_await YtBackend::PLATFORM_CLIENT_POOL().client(std::move(attempt));
  co_return status;
}

Task<Page> get_page(std::string target) {
  Page page;
  // The references captured here stay valid because this frame stays suspended until the pool's
  // task is done.
  YtBackend::YoutubeConnectionPool::Request attempt = [&target, &page](HttpClient::Client& client) {
    return get_once(target, page, client);
  };
  co_await YtBackend::PLATFORM_CLIENT_POOL().client(std::move(attempt));
  co_return page;
}

}  // namespace YoutubeAPI
