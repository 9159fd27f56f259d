/*
 * Reads the forum's JSON into typed records and writes those records back as JSON. A thing is an
 * envelope of a kind and its data; the record type is chosen by the keys found in the data, while
 * the kind is merely kept as text. Reading is recursive, since listings hold things and a comment
 * may hold another thing as its replies, and writing follows the same nesting. Values of a wrong
 * type or range raise RedditReadError, which also serves inside the reader to move on to the next
 * record type.
 */
#include "server/content/comments/reddit_records.hpp"

#include "lib/json/builder.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

namespace Pavona::Comments {

namespace {

namespace json = boost::json;

const json::object& object_of(const json::value& value) {
  if (!value.is_object()) throw RedditReadError("Expected an object, not " + json::serialize(value).substr(0, 64));
  return value.get_object();
}

const json::value& member(const json::object& object, std::string_view key) {
  const json::value* found = object.if_contains(key);
  if (!found) throw RedditReadError("Missing JSON attribute: " + std::string(key));
  return *found;
}

std::string text(const json::object& object, std::string_view key) {
  const json::value& found = member(object, key);
  if (!found.is_string()) throw RedditReadError("Expected a string for " + std::string(key));
  return std::string(found.get_string());
}

// Numbers stored as doubles are refused, even 5.0. The bound on the unsigned branch keeps the cast
// from wrapping to a negative value, and the final check refuses, for example, 2147483648.
std::int32_t int32(const json::object& object, std::string_view key) {
  const json::value& found = member(object, key);
  std::int64_t value = 0;
  if (found.is_int64()) {
    value = found.get_int64();
  } else if (found.is_uint64() && found.get_uint64() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
    value = static_cast<std::int64_t>(found.get_uint64());
  } else {
    throw RedditReadError("Expected an Int32 for " + std::string(key));
  }
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    throw RedditReadError("Int32 out of range for " + std::string(key));
  return static_cast<std::int32_t>(value);
}

// Accepts whole and fractional numbers and drops the fraction: 1700000000.9 becomes 1700000000.
std::int64_t seconds(const json::object& object, std::string_view key) {
  const json::value& found = member(object, key);
  double value = 0;
  if (found.is_double()) {
    value = found.get_double();
  } else if (found.is_int64()) {
    value = static_cast<double>(found.get_int64());
  } else if (found.is_uint64()) {
    value = static_cast<double>(found.get_uint64());
  } else {
    throw RedditReadError("Expected a number for " + std::string(key));
  }
  value = std::trunc(value);
  // Written as a negated "in range" test so that NaN, for which both comparisons are false, is
  // refused too. The test must precede the cast, which is undefined for a double that does not
  // fit.
  if (!(value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()))
    throw RedditReadError("Time out of range for " + std::string(key));
  return static_cast<std::int64_t>(value);
}

RedditComment read_comment(const json::object& data) {
  RedditComment comment;
  comment.author = text(data, "author");
  comment.body_html = text(data, "body_html");
  const json::value& replies = member(data, "replies");
  comment.score = int32(data, "score");
  comment.depth = int32(data, "depth");
  comment.permalink = text(data, "permalink");
  comment.created_utc = seconds(data, "created_utc");
  // Replies are either a string, kept so that write_json can give it back unchanged, or a nested
  // thing. They are read last, so a bad plain field fails before the subtree is walked. The shared
  // pointer lets copies of a comment share that subtree.
  if (replies.is_string()) {
    comment.replies_text = std::string(replies.get_string());
  } else {
    comment.replies = std::make_shared<const RedditThing>(read_reddit_thing(replies));
  }
  return comment;
}

RedditLink read_link(const json::object& data) {
  RedditLink link;
  link.author = text(data, "author");
  link.score = int32(data, "score");
  link.subreddit = text(data, "subreddit");
  link.num_comments = int32(data, "num_comments");
  link.id = text(data, "id");
  link.permalink = text(data, "permalink");
  link.title = text(data, "title");
  return link;
}

RedditListing read_listing(const json::object& data) {
  RedditListing listing;
  const json::value& children = member(data, "children");
  listing.modhash = text(data, "modhash");
  if (!children.is_array()) throw RedditReadError("Expected an array for children");
  listing.children = read_reddit_things(children);
  return listing;
}

RedditMore read_more(const json::object& data) {
  RedditMore more;
  const json::value& children = member(data, "children");
  if (!children.is_array()) throw RedditReadError("Expected an array for children");
  // Here the children are plain strings, unlike a listing's, which are whole things.
  for (const json::value& child : children.get_array()) {
    if (!child.is_string()) throw RedditReadError("Expected a string in children");
    more.children.emplace_back(child.get_string());
  }
  more.count = int32(data, "count");
  more.depth = int32(data, "depth");
  return more;
}

// Each record is tried only when the keys that tell it apart are there, so a deep tree is
// read once rather than once per record kind at every level.
template <class Read>
bool try_read(const json::object& data, std::initializer_list<std::string_view> keys, Read read, RedditThing& thing) {
  for (std::string_view key : keys)
    if (!data.contains(key)) return false;
  // `thing.data` is assigned after the read has succeeded, so a failed attempt leaves nothing
  // half-filled for the next one. Other exceptions than RedditReadError pass through.
  try {
    thing.data = read(data);
    return true;
  } catch (const RedditReadError&) {
    return false;
  }
}

}  // namespace

RedditThing read_reddit_thing(const json::value& value) {
  const json::object& object = object_of(value);
  RedditThing thing;
  thing.kind = text(object, "kind");
  const json::value& data_value = member(object, "data");
  const json::object& data = object_of(data_value);
  // The first record that reads successfully wins and the rest are not tried. Listings and "more"
  // stubs both have "children"; "modhash" or "count" tells them apart.
  if (try_read(data, {"body_html", "replies"}, read_comment, thing) ||
      try_read(data, {"subreddit", "num_comments"}, read_link, thing) ||
      try_read(data, {"children", "modhash"}, read_listing, thing) ||
      try_read(data, {"children", "count"}, read_more, thing)) {
    return thing;
  }
  // A bad item deep in a tree fails its parent's attempt as well, and so on upwards, so the
  // message that reaches the caller shows the start of the outermost data.
  throw RedditReadError("Couldn't parse (RedditComment | RedditLink | RedditListing | RedditMore) from " +
                        json::serialize(data_value).substr(0, 200));
}

// Keeps the order of the array; an empty array gives an empty vector, and a single unreadable item
// fails the whole list.
std::vector<RedditThing> read_reddit_things(const json::value& value) {
  if (!value.is_array()) throw RedditReadError("Expected an array of things");
  std::vector<RedditThing> things;
  things.reserve(value.get_array().size());
  for (const json::value& item : value.get_array()) things.push_back(read_reddit_thing(item));
  return things;
}

// With `close` false the object stays open, so the caller can add fields of its own and must then
// end it.
void write_json(Json::Builder& out, const RedditLink& link, bool close) {
  out.begin_object();
  out.field("author", link.author);
  out.field("score", link.score);
  out.field("subreddit", link.subreddit);
  out.field("num_comments", link.num_comments);
  out.field("id", link.id);
  out.field("permalink", link.permalink);
  out.field("title", link.title);
  if (close) out.end_object();
}

// The local `object`, `data` and `children` values keep their JSON scope open until they are
// destroyed, so their C++ scopes decide where the brackets close.
void write_json(Json::Builder& out, const RedditThing& thing) {
  auto object = out.object();
  out.field("kind", thing.kind);
  out.key("data");
  if (const auto* comment = std::get_if<RedditComment>(&thing.data)) {
    auto data = out.object();
    out.field("author", comment->author);
    out.field("body_html", comment->body_html);
    out.key("replies");
    // Mirrors read_comment: without a nested thing the original string is written, so "replies" is
    // present in both cases.
    if (comment->replies) {
      write_json(out, *comment->replies);
    } else {
      out.value(comment->replies_text);
    }
    out.field("score", comment->score);
    out.field("depth", comment->depth);
    out.field("permalink", comment->permalink);
    out.field("created_utc", comment->created_utc);
  } else if (const auto* link = std::get_if<RedditLink>(&thing.data)) {
    write_json(out, *link);
  } else if (const auto* listing = std::get_if<RedditListing>(&thing.data)) {
    auto data = out.object();
    {
      // The inner block ends the array before the next field, which belongs to the surrounding
      // object.
      auto children = out.array("children");
      for (const RedditThing& child : listing->children) write_json(out, child);
    }
    out.field("modhash", listing->modhash);
  } else {
    const auto& more = std::get<RedditMore>(thing.data);
    auto data = out.object();
    {
      auto children = out.array("children");
      for (const std::string& child : more.children) out.value(child);
    }
    out.field("count", more.count);
    out.field("depth", more.depth);
  }
}

}  // namespace Pavona::Comments
