#pragma once
// The captcha's pictures, kept so that the child program draws one only within bounds. A
// question gets a newly drawn clock at a random time while the pool holds fewer than
// PictureBounds::pictures, and afterwards while its address has drawn fewer than
// fresh_per_address within `window` of its last drawing (then it replaces a random picture of
// the pool). Any other question shows a picture of the pool, chosen at random: its time is as
// unknown to the asker as a new one's. Loop thread only; the drawing itself runs off the loop.
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"
#include "server/content/users/captcha.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Users::Captcha {

struct PictureBounds {
  std::size_t pictures = 64;          // about 20 KiB each
  std::size_t fresh_per_address = 3;  // once the pool is full
  Core::Duration window = std::chrono::minutes(10);
  std::size_t addresses = 100'000;  // the most addresses remembered
};

struct Picture {
  ClockTime time;
  std::shared_ptr<const std::string> png;
};

class PicturePool {
 public:
  explicit PicturePool(PictureBounds bounds = {});

  // A picture for a question asked from `address` at `now`, drawn anew or from the pool as
  // above. Throws RenderError when a drawing fails (the pool is left as it was).
  Core::Task<Picture> picture(std::string address, Core::Deadline now);

  // How many pictures the child program has drawn for this pool.
  std::size_t drawn() const { return drawn_; }

 private:
  bool draws_for(const std::string& address, Core::Deadline now);

  PictureBounds bounds_;
  std::vector<Picture> pool_;
  std::size_t drawing_ = 0;  // drawings under way, each to be added to the pool
  std::size_t drawn_ = 0;
  Core::WindowedMap<std::size_t, Core::Deadline> fresh_;
};

}  // namespace Pavona::Users::Captcha
