/*
 * Pins which strings count as a video id, through a table of accepted and refused texts.
 */
#include "server/content/videos/video_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(VideoId, IsElevenLettersDigitsDashesOrUnderscores) {
  // The last two entries are eleven bytes long, so their characters, not their length, get them
  // refused; the explicit 11 keeps the zero byte.
  const std::pair<std::string, bool> cases[] = {
      {"dQw4w9WgXcQ", true},
      {"a-b_c-d_e-f", true},
      {"0123456789Z", true},
      {"dQw4w9WgXc", false},
      {"dQw4w9WgXcQQ", false},
      {"", false},
      {"dQw4w9WgXc.", false},
      {"dQw4w9WgXc ", false},
      {"dQw4w9WgXc/", false},
      {"dQw4w9Wg\xc3\xa9Q", false},
      {std::string("dQw4w9WgXc\0", 11), false},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(Pavona::Videos::is_video_id(id), want) << id;
}

}  // namespace
