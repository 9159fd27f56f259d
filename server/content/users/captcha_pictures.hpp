#pragma once
// The captcha's pictures: each question gets a clock drawn for it alone, at a random time and
// with its own variation, so no two questions carry the same picture and nothing learned from
// one picture answers another. The drawing runs off the loop. An address may ask
// PictureBounds::questions within `window` of its first question, and make
// PictureBounds::registrations accounts within `window`; past them it is refused until its
// window ends. At most `drawings` drawings run at once; past them a question is refused for a
// second. Loop thread only.
#include "server/base/core/task.hpp"
#include "server/base/core/windowed_map.hpp"
#include "server/content/users/captcha.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Pavona::Users::Captcha {

struct PictureBounds {
  std::size_t questions = 60;  // from one address within the window
  std::size_t registrations = 10;
  Core::Duration window = std::chrono::minutes(10);
  std::size_t drawings = 4;         // at once, on the blocking pool
  std::size_t addresses = 100'000;  // the most addresses remembered
};

struct Picture {
  ClockTime time;
  std::shared_ptr<const std::string> png;
};

// Counts what an address does within a window that begins at its first count.
class AddressQuota {
 public:
  AddressQuota(std::size_t bound, Core::Duration window, std::size_t addresses);

  // Counts one for `address` at `now`; throws TooManyFromAddress (nothing counted) past the
  // bound, with the rest of the address's window as its wait.
  void take(const std::string& address, Core::Deadline now, std::string_view what);

 private:
  struct Count {
    std::size_t taken = 0;
    Core::Deadline first;
  };
  std::size_t bound_;
  Core::Duration window_;
  Core::WindowedMap<Count, Core::Deadline> counts_;
};

class PicturePool {
 public:
  explicit PicturePool(PictureBounds bounds = {});

  // A picture for a question asked from `address` at `now`, drawn for it. Throws
  // TooManyFromAddress past the bounds, RenderError when the drawing fails.
  Core::Task<Picture> picture(std::string address, Core::Deadline now);
  // Counts an account made from `address` at `now`; throws TooManyFromAddress past the bound.
  void registration(const std::string& address, Core::Deadline now);

  // How many pictures the child program has drawn for this pool.
  std::size_t drawn() const { return drawn_; }

 private:
  PictureBounds bounds_;
  AddressQuota questions_;
  AddressQuota registrations_;
  std::size_t drawing_ = 0;  // drawings under way
  std::size_t drawn_ = 0;
};

}  // namespace Pavona::Users::Captcha
