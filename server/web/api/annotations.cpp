/*
 * Answers a request for a video's annotation XML from the platform, a stored row or the public
 * archive, then gives whichever document came out the same type and version tag. The archive takes
 * two requests, each with its own client: the first is asked for its redirect, the second for the
 * file. An upstream's refusal travels back as a Fetched value, while a thrown archive failure
 * becomes an answer in archive_failed. Failures of the platform page or of the database are not
 * caught here.
 */
#include "server/web/api/annotations.hpp"

#include "server/web/api/annotation_files.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/config/config.hpp"
#include "server/base/core/log.hpp"
#include "server/base/process/services.hpp"
#include "server/base/web/url.hpp"
#include "server/content/database/annotations.hpp"
#include "server/platform/http_client/client.hpp"
#include "server/platform/http_client/response.hpp"
#include "server/platform/yt_backend/make_client.hpp"
#include "server/platform/yt_backend/page.hpp"
#include "server/platform/yt_backend/platform_failures.hpp"
#include "server/web/api/request_values.hpp"
#include "server/web/error_json/error_json.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/halt.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace Pavona::Routes::API::V1::Videos {

namespace {

// Annotation files are small; a larger answer is not one.
constexpr std::size_t kMaxDocumentSize = 16 * 1024 * 1024;

std::string answer_empty(Http::Context& ctx, int status) {
  ctx.response().set_status(status);
  return {};
}

// The upstream's refusal passed on with its status, as the JSON API's error object.
std::string answer_refused(Http::Context& ctx, int status) {
  if (status == 404) return Routing::error_json_helper(ctx, status, "Annotations not found");
  return Routing::error_json_helper(ctx, status,
                                    "The annotations source answered with status " + std::to_string(status));
}

// The archive failing (unreachable, too slow, an answer that is none) is its failure, not this
// server's: 502, or 504 when it did not answer in time; the detail is the log's.
std::string archive_failed(Http::Context& ctx, const std::exception& error) {
  // An error that is no platform failure leaves this empty and is answered 502, like any cause but
  // a timeout.
  const std::optional<PlatformFailureException> failure = YtBackend::platform_failure(error);
  const bool late = failure && failure->cause() == PlatformFailureException::Cause::TimedOut;
  if (Core::log_enabled(Core::LogLevel::Warn))
    Core::write_log(Core::LogLevel::Warn, std::string("Annotations: the archive failed: ") + error.what());
  return Routing::error_json_helper(
      ctx, late ? 504 : 502,
      late ? "The annotations archive did not answer in time" : "The annotations archive could not be reached");
}

// Headers of one name become one text in the order given: "a" and "b" make "a,b". An absent header
// makes the empty text, which fetch_from_archive takes as "no redirect".
std::string joined(const Web::Headers& headers, std::string_view name) {
  std::string out;
  for (std::string_view value : headers.get_all(name)) {
    if (!out.empty()) out += ',';
    out += value;
  }
  return out;
}

struct Fetched {
  int status = 200;
  std::string document;
  bool pass_on = false;  // the status is the answer, with an empty body
};

// One GET of `target` with a client of its own for `origin`.
Core::Task<Fetched> fetch(const Web::Url& origin, std::string target, std::string* location) {
  std::unique_ptr<HttpClient::Client> client = co_await YtBackend::make_client(origin);
  HttpClient::Request request;
  request.target = std::move(target);
  Fetched fetched;
  {
    // The answer lives in this inner block so that it is gone before the client it came from is
    // closed.
    HttpClient::Response answer = co_await client->exec(request);
    fetched.status = answer.status();
    // Asked for a location, the call leaves the body unread and `document` empty; otherwise it
    // reads the decoded body, bounded by kMaxDocumentSize.
    if (location) {
      *location = joined(answer.headers(), "Location");
    } else {
      fetched.document = co_await answer.read_decoded_body(kMaxDocumentSize);
    }
  }
  client->close();
  co_return fetched;
}

// The archive's file of `id`, through its redirect; an https address only is followed.
Core::Task<Fetched> fetch_from_archive(std::string_view id) {
  std::string location;
  const Fetched first =
      co_await fetch(Web::Url::parse(Addresses::kAnnotationArchiveOrigin), archive_path(id), &location);
  if (location.empty()) co_return Fetched{first.status, {}, true};
  const Web::Url address = Web::Url::split(location);
  // A relative address such as "/file.xml" has neither scheme nor host, so it ends here as 502
  // just as an http one does.
  if (address.scheme != "https" || !address.host) co_return Fetched{502, {}, true};
  // The client is made for scheme, host and port alone; path and query go into the request's
  // target instead.
  Web::Url origin;
  origin.scheme = address.scheme;
  origin.host = address.host;
  origin.port = address.port;
  Fetched file = co_await fetch(origin, address.request_target(), nullptr);
  // This must come before `pass_on` is worked out: a 200 with an empty body turns into 404 here
  // and is then passed on as a refusal.
  if (file.document.empty()) file.status = 404;
  file.pass_on = file.status != 200;
  co_return file;
}

}  // namespace

Core::Task<std::string> annotations(Http::Context& ctx) {
  // Only a video id is asked of anyone (Http::Refusal 400 otherwise).
  const std::string id = video_id_param(ctx);
  const std::string source(ctx.request().query().get("source").value_or("archive"));

  const bool cache = CONFIG().cache_annotations;
  std::string document;
  if (source != "archive") {
    YoutubeAPI::Page page = co_await YoutubeAPI::get_page(ctx.services().platform_client_pool(),
                                                          "/annotations_invideo?video_id=" + Percent::form_encode(id));
    if (page.status != 200) co_return answer_refused(ctx, page.status);
    document = std::move(page.body);
  } else {
    std::optional<Annotation> row;
    // With the cache off the table is not asked, `row` stays empty and the archive is used.
    if (cache) row = co_await Database::Annotations::select(ctx.services().database_pool(), id);
    if (row) {
      document = std::move(row->annotations);
    } else {
      Fetched fetched = co_await Http::or_halt(
          fetch_from_archive(id), [&ctx](const std::exception& error) { return archive_failed(ctx, error); });
      // Tested before the insert below, so the outcome of a refused request is never stored.
      if (fetched.pass_on) co_return answer_refused(ctx, fetched.status);
      document = std::move(fetched.document);
      // The document is parsed just when the cache is on; with it off the archive's bytes go out
      // without being read as XML.
      if (cache && worth_storing(document))
        co_await Database::Annotations::insert(ctx.services().database_pool(), id, document);
    }
  }

  const std::string etag = annotations_etag(document);
  ctx.response().set_content_type("text/xml");
  // A request without the header gives the empty text, which cannot equal a tag of 16 digits, so
  // it gets the whole document.
  if (joined(ctx.request().headers(), "If-None-Match") == etag) co_return answer_empty(ctx, 304);
  ctx.response().set_header("ETag", etag);
  co_return document;
}

}  // namespace Pavona::Routes::API::V1::Videos
