#pragma once
// The forum's JSON records of a discussion: threads (links), comments, listings and the
// "more" stubs of comments not loaded. Reading is strict: a missing key fails with
// "Missing JSON attribute: <key>", an integer must fit 32 bits, unknown keys are ignored.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Json {
class Builder;
}

namespace Pavona::Comments {

struct RedditThing;

struct RedditComment {
  std::string author;
  std::string body_html;                       // HTML with its markup written as entities
  std::shared_ptr<const RedditThing> replies;  // a listing; null when the forum sent a text
  std::string replies_text;                    // that text
  std::int32_t score = 0;
  std::int32_t depth = 0;
  std::string permalink;
  std::int64_t created_utc = 0;  // Unix seconds, truncated
};

struct RedditLink {
  std::string author;
  std::int32_t score = 0;
  std::string subreddit;
  std::int32_t num_comments = 0;
  std::string id;
  std::string permalink;
  std::string title;
};

struct RedditListing {
  std::vector<RedditThing> children;
  std::string modhash;
};

struct RedditMore {
  std::vector<std::string> children;
  std::int32_t count = 0;
  std::int32_t depth = 0;
};

struct RedditThing {
  std::string kind;
  std::variant<RedditComment, RedditLink, RedditListing, RedditMore> data;
};

// A read that does not match the records.
class RedditReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One thing: its "data" is read as the first of comment, link, listing, more that reads it
// without error. Throws RedditReadError.
RedditThing read_reddit_thing(const boost::json::value& value);
// An array of things (a thread page: the thread, then its comments). Throws RedditReadError.
std::vector<RedditThing> read_reddit_things(const boost::json::value& value);

// The records as JSON, every field under its own name in declaration order; a comment's
// "replies" is the nested thing or the forum's text.
void write_json(Json::Builder& out, const RedditThing& thing);
void write_json(Json::Builder& out, const RedditLink& link, bool close = true);

}  // namespace Pavona::Comments
