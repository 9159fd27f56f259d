/*
 * Asks the forum's search for threads that link a video, picks one and loads its comment tree. The
 * search answers either with a listing, from which the best-scored link is chosen and its thread
 * requested, or with a redirect, which is checked and followed by hand to the thread page. Both
 * ways end with a page of listings, the second of which becomes the comments. One client serves
 * both requests and is closed before a result is returned.
 */
#include "server/content/comments/reddit.hpp"

#include "lib/json/parse.hpp"
#include "lib/percent/percent.hpp"
#include "server/base/addresses/outside_addresses.hpp"
#include "server/base/errors/exceptions.hpp"
#include "server/base/web/url.hpp"
#include "server/platform/yt_backend/make_client.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace Pavona::Comments {

namespace {

// True when the text has 1 to `longest` characters, each a letter, a digit or one of `extra`; an
// empty text fails. The cast is needed because std::isalnum is undefined for negative char values.
bool made_of(std::string_view text, std::size_t longest, std::string_view extra) {
  if (text.empty() || text.size() > longest) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
  });
}

std::string user_agent() { return "web:pavona:v2026.09.04 (by " + std::string(Addresses::kSourceCodeUrl) + ")"; }

struct Answer {
  int status = 0;
  std::string location;
  std::string body;
};

// `client` is held by reference across the awaits, so it must live until the task ends;
// fetch_reddit sees to that by awaiting each call at once. An answer without a Location header
// gets an empty `location`.
Core::Task<Answer> get(HttpClient::Client& client, std::string target, bool read_body) {
  HttpClient::Request request;
  request.target = std::move(target);
  request.headers.set("User-Agent", user_agent());
  HttpClient::Response response = co_await client.exec(request);
  Answer answer;
  answer.status = response.status();
  answer.location = std::string(response.headers().get("Location").value_or(""));
  if (read_body) answer.body = co_await response.read_decoded_body(kMaxRedditAnswer);
  co_return answer;
}

// The request target of a search redirect, which must stay on the forum's https origin.
std::string redirect_target(std::string_view location) {
  // A path such as "/r/x" stays on the same origin and is used as it is. "//host/x" also starts
  // with a slash but names a host, so it goes through the full check below.
  if (location.starts_with("/") && !location.starts_with("//")) return std::string(location);
  const Web::Url url = Web::Url::split(location);
  std::string host = url.host.value_or("");
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (url.scheme != "https" || host != Addresses::kCommentsSiteHost || (url.port && *url.port != 443) || url.user) {
    throw std::invalid_argument("Redirect away from the forum");
  }
  return url.request_target();
}

const RedditListing& listing_of(const RedditThing& thing) {
  const auto* listing = std::get_if<RedditListing>(&thing.data);
  if (!listing) throw RedditReadError("Expected a listing");
  return *listing;
}

const RedditLink& link_of(const RedditThing& thing) {
  const auto* link = std::get_if<RedditLink>(&thing.data);
  if (!link) throw RedditReadError("Expected a link");
  return *link;
}

std::vector<RedditThing> comments_of(const std::vector<RedditThing>& page) {
  // The comments are the second listing of a thread page, after the one with the link; a shorter
  // page gives no comments instead of an error.
  if (page.size() < 2) return {};
  return listing_of(page[1]).children;
}

}  // namespace

std::string reddit_search_query(std::string_view video_id) {
  const std::string id(video_id);
  return "(url:3D" + id + " OR url:" + id + ") AND (site:" + std::string(Addresses::kServerPublicDomain) +
         " OR site:" + std::string(Addresses::kPlatformMainDomain) +
         " OR site:" + std::string(Addresses::kPlatformShortLinkHost) + ")";
}

Core::Task<RedditThread> fetch_reddit(std::string video_id, std::string sort_by) {
  if (!made_of(video_id, 64, "-_")) throw std::invalid_argument("Invalid video id");
  if (!made_of(sort_by, 32, "_")) throw std::invalid_argument("Invalid sort order");

  std::unique_ptr<HttpClient::Client> client =
      co_await YtBackend::make_client(Web::Url::parse(Addresses::kCommentsSiteAddress));
  client->timeouts().exchange = std::chrono::seconds(30);

  RedditThread result;
  std::vector<RedditThing> page;
  const Answer search =
      co_await get(*client, "/search.json?q=" + Percent::form_encode(reddit_search_query(video_id)), true);
  if (search.status == 200) {
    // `listing` and `best` point into this value, so it has to stay a named local until the chosen
    // link is copied into the result.
    const RedditThing found = read_reddit_thing(Json::parse(search.body));
    const RedditListing& listing = listing_of(found);
    if (listing.children.empty()) {
      client->close();
      co_return result;
    }
    const RedditLink* best = nullptr;
    for (const RedditThing& child : listing.children) {
      const RedditLink& link = link_of(child);
      // The strict comparison keeps the earlier of equal scores: with 5, 9, 9 the second link
      // wins.
      if (!best || link.score > best->score) best = &link;
    }
    // Both texts come from the search answer and go unencoded into the next request's path, where
    // a slash or a question mark would change the target.
    if (!made_of(best->subreddit, 64, "_") || !made_of(best->id, 16, "")) {
      throw std::invalid_argument("Invalid thread address");
    }
    result.thread = *best;
    const Answer thread = co_await get(
        *client, "/r/" + best->subreddit + "/comments/" + best->id + ".json?limit=100&sort=" + sort_by, true);
    page = read_reddit_things(Json::parse(thread.body));
  } else if (search.status == 302) {
    const Answer thread = co_await get(*client, redirect_target(search.location), true);
    page = read_reddit_things(Json::parse(thread.body));
    if (page.empty()) throw std::out_of_range("Index out of bounds");
    const RedditListing& first = listing_of(page.front());
    if (first.children.empty()) throw std::out_of_range("Index out of bounds");
    result.thread = link_of(first.children.front());
  } else {
    throw NotFoundException("Comments not found.");
  }
  client->close();
  result.comments = comments_of(page);
  co_return result;
}

}  // namespace Pavona::Comments
