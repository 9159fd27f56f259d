/*
 * Rations clock pictures and registrations by address, and draws each picture on the blocking
 * pool. A question passes two gates, the number of drawings under way and then its address's
 * quota, before its drawing is handed off. The counters carry no lock, since they change only on
 * the loop thread.
 */
#include "server/content/users/captcha_pictures.hpp"

#include "server/base/core/blocking.hpp"

#include <utility>

namespace Pavona::Users::Captcha {

AddressQuota::AddressQuota(std::size_t bound, Core::Duration window, std::size_t addresses)
    : bound_(bound), window_(window), counts_(addresses) {
  // An entry is kept anew with each count: it outlives its window by as long again at most.
  counts_.set_window(2 * window);
}

void AddressQuota::take(const std::string& address, Core::Deadline now, std::string_view what) {
  // The count is a copy, written back by keep only at the end, so a refusal changes nothing. With
  // a bound of 60 and a ten-minute window, the 61st call at minute 4 is told to wait 6 minutes.
  Count count = counts_.find(address, now).value_or(Count{0, now});
  if (now - count.first >= window_) count = Count{0, now};
  if (count.taken >= bound_) throw TooManyFromAddress(what, count.first + window_ - now);
  ++count.taken;
  counts_.keep(address, count, now);
}

PicturePool::PicturePool(PictureBounds bounds)
    : bounds_(bounds),
      questions_(bounds.questions, bounds.window, bounds.addresses),
      registrations_(bounds.registrations, bounds.window, bounds.addresses) {}

void PicturePool::registration(const std::string& address, Core::Deadline now) {
  registrations_.take(address, now, "Captcha: too many registrations from one address");
}

Core::Task<Picture> PicturePool::picture(std::string address, Core::Deadline now) {
  // Checked before the quota, so that a busy pool does not cost the address a question. Nothing
  // suspends between this test and the increment of drawing_, so coroutines cannot overshoot the
  // bound together.
  if (drawing_ >= bounds_.drawings)
    throw TooManyFromAddress("Captcha: too many drawings at once", std::chrono::seconds(1));
  questions_.take(address, now, "Captcha: too many questions from one address");
  Picture fresh;
  fresh.time = random_time();
  ++drawing_;
  try {
    // Named, not a temporary of the co_await expression, which GCC 12 may destroy twice.
    auto render = [svg = clock_svg(fresh.time, random_variation())] { return render_png(svg); };
    std::string png = co_await Core::run_blocking(std::move(render));
    fresh.png = std::make_shared<const std::string>(std::move(png));
  } catch (...) {
    // Without this a failed drawing would hold its place for good. The question stays counted.
    --drawing_;
    throw;
  }
  --drawing_;
  ++drawn_;
  co_return fresh;
}

}  // namespace Pavona::Users::Captcha
