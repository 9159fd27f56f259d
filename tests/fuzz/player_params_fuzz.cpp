// libFuzzer target for the readers of a player URL's outside text: time parameters ("t",
// "start", "end", as "1h2m3s" or a number) and a platform clip's parameter. A time never fails
// and is finite, and a text past the size bound is 0; a clip parameter gives finite times or
// fails with the codec's errors, or with std::length_error past its size bound.
#include "lib/quillon/error.hpp"
#include "server/content/videos/video_preferences.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace Videos = Pavona::Videos;

  const Videos::Seconds time = Videos::decode_time(text);
  if (const double* seconds = std::get_if<double>(&time); seconds && !std::isfinite(*seconds)) std::abort();
  if (size > Videos::kMaxTimeText && time != Videos::Seconds{std::int32_t{0}}) std::abort();

  try {
    const Videos::ClipParameters clip = Videos::Clip::parse_clip_parameters(text);
    if (size > Videos::kMaxClipParameter || !std::isfinite(clip.start) || !std::isfinite(clip.end)) std::abort();
  } catch (const Quillon::Error&) {
  } catch (const std::length_error&) {
    if (size <= Videos::kMaxClipParameter) std::abort();
  }
  return 0;
}
