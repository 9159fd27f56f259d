#pragma once
// The platform's image hosts for a program under test: thumbnails and channel pictures as real
// JPEG files, each of one flat colour chosen by the test, so that a screenshot tells which
// picture a view drew and whether it drew one at all. A TLS server in the test process over the
// fake media host's, reached through the test host map.
//
//   TestSupport::FakeImages images;
//   images.add_thumbnail("dQw4w9WgXcQ", {220, 40, 180});
//   images.add_picture("/ytc/avatar=s176-c-k", {40, 200, 220});
//   server_environment = images.environment();
//   ... images.thumbnail_requests("dQw4w9WgXcQ") ...
//
// "/vi/ID/NAME" and "/vi_webp/ID/NAME" answer the thumbnail of ID whatever the NAME (every size
// the platform offers is the same picture here); a picture answers its path and any path that
// starts with it followed by "=" (the size options the platform appends). Anything else is 404.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_media/fake_media.hpp"

namespace TestSupport {

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// A JPEG of `width` × `height` pixels, all of `colour`.
std::string flat_jpeg(int width, int height, Colour colour);

class FakeImages {
 public:
  FakeImages();

  // The thumbnails of `video_id`: 320 × 180 (16:9, as the platform's medium thumbnail).
  void add_thumbnail(const std::string& video_id, Colour colour);
  // A square 176 × 176 picture at `path` on the channel picture hosts.
  void add_picture(const std::string& path, Colour colour);

  // NIMBREL_TEST_RESOLVE and NIMBREL_TEST_CA_FILE for a server under test.
  std::vector<std::pair<std::string, std::string>> environment() const { return host_.environment(); }
  // How many GETs asked for a thumbnail of `video_id`, and for the picture at `path`.
  std::size_t thumbnail_requests(const std::string& video_id) const;
  std::size_t picture_requests(const std::string& path) const;

 private:
  FakeMedia::Answer answer(const FakeMedia::Request& request);

  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> thumbnails_;  // by video id
  std::map<std::string, std::string, std::less<>> pictures_;    // by path
  FakeMedia host_;                                              // last: its thread stops before the maps go
};

}  // namespace TestSupport
