#pragma once
// The recorded pages of a video's comments, read from the recordings themselves: what each
// comment of a page shows of itself, and the token of the next page.
#include <optional>
#include <string>
#include <vector>

#include "tests/support/platform_fixtures.hpp"

namespace ApiTest {

// What one recorded comment says of itself.
struct RecordedComment {
  std::string id;
  std::string author;
  std::string like_text;  // as the page shows it: "12", "1.2K"
  std::string text;
  bool has_runs = false;  // parts of the text are links or mentions
  bool pinned = false;
  bool hearted = false;
  std::string replies_token;  // "" without a reply thread
};

// A recorded page of comments: its items and the token of the next page.
struct RecordedPage {
  std::string video_id;
  std::string token;  // the continuation the recording sent for it
  std::optional<std::string> count_text;
  std::vector<RecordedComment> comments;
  std::string next_token;
};

// The page of comments a recorded watch-next answer holds for `video_id`: a 200 answer to a
// request with a continuation, whose endpoints reload or append comment items; nothing for any
// other exchange.
std::optional<RecordedPage> comment_page(const TestSupport::PlatformExchange& exchange, const std::string& video_id);

}  // namespace ApiTest
