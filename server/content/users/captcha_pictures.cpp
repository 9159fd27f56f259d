#include "server/content/users/captcha_pictures.hpp"

#include "server/base/core/blocking.hpp"
#include "server/content/users/secure_random.hpp"

#include <utility>

namespace Pavona::Users::Captcha {

namespace {

// A uniform draw below `bound` (at most 2^16) from the secure random source.
std::size_t draw_below(std::size_t bound) {
  const std::size_t limit = 65536 - 65536 % bound;
  for (;;) {
    const std::string bytes = secure_random_bytes(2);
    const std::size_t value = static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]);
    if (value < limit) return value % bound;
  }
}

}  // namespace

PicturePool::PicturePool(PictureBounds bounds) : bounds_(bounds), fresh_(bounds.addresses) {
  fresh_.set_window(bounds_.window);
}

bool PicturePool::draws_for(const std::string& address, Core::Deadline now) {
  if (pool_.size() + drawing_ < bounds_.pictures) return true;
  const std::size_t drawn = fresh_.find(address, now).value_or(0);
  if (drawn >= bounds_.fresh_per_address) return false;
  fresh_.keep(address, drawn + 1, now);
  return true;
}

Core::Task<Picture> PicturePool::picture(std::string address, Core::Deadline now) {
  if (!pool_.empty() && !draws_for(address, now)) co_return pool_[draw_below(pool_.size())];
  Picture fresh;
  fresh.time = random_time();
  ++drawing_;
  try {
    // Named, not a temporary of the co_await expression, which GCC 12 may destroy twice.
    auto render = [svg = clock_svg(fresh.time)] { return render_png(svg); };
    std::string png = co_await Core::run_blocking(std::move(render));
    fresh.png = std::make_shared<const std::string>(std::move(png));
  } catch (...) {
    --drawing_;
    throw;
  }
  --drawing_;
  ++drawn_;
  if (pool_.size() < bounds_.pictures)
    pool_.push_back(fresh);
  else
    pool_[draw_below(pool_.size())] = fresh;
  co_return fresh;
}

}  // namespace Pavona::Users::Captcha
