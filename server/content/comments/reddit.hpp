#pragma once
// Comments of a video from the forum: its public JSON interface is searched for threads that
// link the video, and the best-scored thread's comment tree is loaded.
#include "server/base/core/task.hpp"
#include "server/content/comments/reddit_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Pavona::Comments {

// The largest answer of the forum that is read.
inline constexpr std::size_t kMaxRedditAnswer = 8 * 1024 * 1024;

struct RedditThread {
  std::vector<RedditThing> comments;  // the top-level items
  std::optional<RedditLink> thread;   // nothing when the search found no thread
};

// The comments of the best-scored thread (the first on a tie) that links `video_id`, sorted
// by `sort_by`. A search redirect is followed only to the forum's own https origin. Every
// request has a connect and a read time-out of 10 seconds and a bound on the whole exchange.
// Throws NotFoundException "Comments not found." for a search answered with another status
// than 200 or 302; std::invalid_argument for a video id, subreddit or thread id of another
// form or a redirect elsewhere; RedditReadError and the JSON reader's errors for answers
// that do not match the records; the HTTP client's errors.
Core::Task<RedditThread> fetch_reddit(std::string video_id, std::string sort_by);

// The forum's search query of the threads about `video_id`.
std::string reddit_search_query(std::string_view video_id);

}  // namespace Pavona::Comments

namespace Pavona::Frontend::Comments {

// Nested HTML of the comment items (other items, "more" stubs among them, are skipped): per
// comment a frame indented by its depth, a line with a collapse toggle, the author linked to
// the forum, the points, the age and a permalink, then the body (decoded and passed through
// sanitize_html) and the replies. Every text and attribute value is escaped.
// Throws RedditReadError when a comment's replies are not a listing.
std::string template_reddit(const std::vector<Pavona::Comments::RedditThing>& items, std::string_view locale);

}  // namespace Pavona::Frontend::Comments
