#pragma once
// What pages and answers written afresh make alike from one video held in memory, kept for the
// most recent videos while the video itself lives, so that a later request takes it instead of
// making it again: the order of the video's adaptive streams and its storyboard levels, and the
// parts that the pages and the video JSON keep of their own (a part type each, per key such as
// a locale). The start-up builds the server's one and hands it to the routes through the
// services; a test builds its own. Loop thread only.
#include "server/base/records/video.hpp"
#include "server/content/videos/kept_per_video.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Pavona::Videos {

struct Storyboard;
using StreamOrder = std::vector<const boost::json::value*>;

// How many videos and keys are kept at most of each kind of part.
inline constexpr std::size_t kKeptVideos = 64;

class KeptVideos {
 public:
  explicit KeptVideos(std::size_t bound = kKeptVideos) : bound_(bound) {}
  // Parts point into the videos' documents and at each other: the object stays where it was built.
  KeptVideos(const KeptVideos&) = delete;
  KeptVideos& operator=(const KeptVideos&) = delete;

  // The order of `video`'s adaptive streams (adaptive_fmts_in_place), ordered now when none is
  // kept (raising the ordering's errors, keeping nothing then). The streams are where `video`
  // holds them.
  std::shared_ptr<const StreamOrder> adaptive_order(const std::shared_ptr<const Video>& video);
  // The same, or null where the streams cannot be ordered: for a writer that meets the fault
  // itself where it reaches it.
  std::shared_ptr<const StreamOrder> adaptive_order_if_any(const std::shared_ptr<const Video>& video);

  // The storyboard levels of `video` with the public address `public_base` (Videos::storyboards),
  // read now when none are kept (raising the reader's errors, keeping nothing then).
  std::shared_ptr<const std::vector<Storyboard>> storyboards(const std::shared_ptr<const Video>& video,
                                                             std::string_view public_base);
  // The same, or null where the levels cannot be read.
  std::shared_ptr<const std::vector<Storyboard>> storyboards_if_any(const std::shared_ptr<const Video>& video,
                                                                    std::string_view public_base);

  // The `Part` kept for `video` and `key`, or null.
  template <class Part>
  std::shared_ptr<Part> find(const std::shared_ptr<const Video>& video, std::string_view key = {}) {
    static_assert(!std::is_const_v<Part>, "a part is kept as it was made; hand it out const where it stays so");
    return std::static_pointer_cast<Part>(shelf(&kKind<Part>).find(video, key));
  }

  // The `Part` kept for `video` and `key`, made by `make()` (a std::shared_ptr<Part>) when none
  // is kept, raising its errors and keeping nothing then. A part dropped later stays valid for
  // whoever holds it.
  template <class Part, class Make>
  std::shared_ptr<Part> get(const std::shared_ptr<const Video>& video, std::string_view key, Make&& make) {
    if (std::shared_ptr<Part> found = find<Part>(video, key)) return found;
    std::shared_ptr<Part> made = std::forward<Make>(make)();
    shelf(&kKind<Part>).keep(video, key, made);
    return made;
  }

 private:
  // One address per part type, which names its shelf.
  template <class Part>
  static constexpr char kKind = 0;

  struct Shelf {
    const void* kind;
    KeptPerVideo<void> parts;
  };

  KeptPerVideo<void>& shelf(const void* kind);

  std::size_t bound_;
  std::vector<Shelf> shelves_;
};

}  // namespace Pavona::Videos
