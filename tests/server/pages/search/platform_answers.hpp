#pragma once
// Platform answers that no recording holds, written by a test in the recordings' format into a
// case folder of its own for the fake platform: one search answer, one page of a hashtag's
// feed. The entries are a video ("hostileVid1") and a channel ("UChostile0000000000000")
// whose every text is the one given.
#include <filesystem>
#include <string>

namespace PageTest {

inline constexpr const char* kAnswerVideoId = "hostileVid1";
inline constexpr const char* kAnswerChannelId = "UChostile0000000000000";

// The case folder `folder`/`name` with the answer to a search for `query`.
void write_search_answer(const std::filesystem::path& folder, const std::string& name, const std::string& query,
                         const std::string& text);
// The case folder `folder`/`name` with the first page of the feed of `hashtag`.
void write_hashtag_answer(const std::filesystem::path& folder, const std::string& name, const std::string& hashtag,
                          const std::string& text);

// The case folder `folder`/`name` with the video's thumbnail and the channel's avatar (pictures
// of one colour).
void write_picture_answers(const std::filesystem::path& folder, const std::string& name);

}  // namespace PageTest
