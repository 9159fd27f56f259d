#pragma once
// The recorded first pages of videos' comments, and one of them written as the platform's
// answer for another video, so that a page of a recorded video shows recorded comments.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VideoPagesTest {

// A recorded first page of a video's comments, the name of its first comment's author and the
// paths of the avatars it names on the image host.
struct RecordedComments {
  std::string body;
  std::string author;
  std::vector<std::string> avatars;
};

// The paths on the image host of the avatars that a recorded answer names.
std::vector<std::string> avatar_paths(const std::string& body);

// Every recorded first page that holds comments, in recording order.
std::vector<RecordedComments> recorded_comment_pages();

// A recorded page of comments one of whose threads opens recorded replies: the page, the token
// its thread asks its replies with, and the recorded answer for that token.
struct RecordedThread {
  RecordedComments page;
  std::string replies_token;
  RecordedComments replies;
};

// The first such page in recording order, if the recordings hold one.
std::optional<RecordedThread> recorded_thread();

// `body` as the platform's answer to the server's request for the first page of the comments
// of `video_id`, written as a case of its own under `folder`.
void write_comments_answer(const std::filesystem::path& folder, const std::string& video_id, const std::string& body);

}  // namespace VideoPagesTest
