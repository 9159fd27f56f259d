#pragma once
// The fake companion's player answers by video id, taken from the recordings: the bodies of
// answers of the platform's player endpoint and the `playerResponse` of answers of its
// reel_item_watch endpoint. Where a video has several, the companion gives the most complete
// one: a playable answer (playabilityStatus "OK") before any other answer with a
// playability status, and those before partial answers (a selection of fields without
// one), and those before an empty answer (a reel_item_watch answer without a player
// response: the platform knew no such video); the earlier recording wins a tie.
#include <string>
#include <string_view>
#include <unordered_map>

#include "tests/support/platform_fixtures.hpp"

namespace TestSupport {

class PlayerAnswers {
 public:
  // Takes the exchange's player answer, if it holds one; other exchanges are ignored.
  void add(const PlatformExchange& exchange);

  // The JSON text of the answer for `video_id`, or nullptr.
  const std::string* find(std::string_view video_id) const;

  std::size_t size() const { return answers_.size(); }

 private:
  struct Answer {
    int rank = 0;
    std::string body;
  };

  std::unordered_map<std::string, Answer> answers_;
};

}  // namespace TestSupport
