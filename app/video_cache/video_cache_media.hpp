#pragma once
// The media work of the cache, through FFmpeg's libavformat, without decoding or re-encoding:
// measuring how long a file really plays from the timestamps of its stored samples, joining a
// picture-only and a sound-only file into one MP4, and writing a file again cut to a given
// length. Everything here blocks: callers run it off the main loop. Each call checks the
// cancellation between samples.
#include "app/platform/main_loop_task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace Nimbrel {

// A media file that cannot be read as one: no picture track, a sample without a usable
// timestamp or duration, or a container libavformat cannot open.
class VideoCacheMediaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace VideoCacheMediaTiming {

// How long the first picture track plays, in seconds: from its earliest sample to the latest
// end of a sample (timestamp + duration). With `correctingLegacyTail`, a last frame that lasts
// so long that the track ends at about twice the length its frame spacing predicts is cut back
// to one frame spacing, when a sound track ends within max(3 frames, 0.1 s) of that shorter
// end. Throws VideoCacheMediaError or Platform::CancelledError.
double duration(const std::filesystem::path& file, bool correctingLegacyTail,
                const Platform::Cancellation& cancellation);

// The duration the container declares, in seconds; NaN when it declares none.
double containerDuration(const std::filesystem::path& file);

}  // namespace VideoCacheMediaTiming

namespace VideoCacheWorker {

// The worker's own failures.
class Failure : public std::runtime_error {
 public:
  enum class Kind { invalidResponse, emptyFile, missingTrack, exportFailed };
  Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Differences of the written length from the one asked for that are accepted, in seconds.
inline constexpr double kTimingTolerance = 0.25;

using ProgressCallback = std::function<void(double)>;

// Joins the first picture track of `video` and the first sound track of `audio` into
// `target`, as long as the picture (measured from its samples); sound beyond the picture's end
// is cut. Failure::missingTrack when a track is missing.
void mux(const std::filesystem::path& video, const std::filesystem::path& audio, const std::filesystem::path& target,
         const ProgressCallback& onProgress, const Platform::Cancellation& cancellation);

// Writes every track of `source` into `target` (MP4, index at the front), cut to `seconds` from
// time 0, then checks the result: not empty, a declared length less than 0.25 s away from
// `seconds`, and a picture track libavformat can read. Progress is reported as the input is
// read, and 1.0 once at the end of a verified export.
void exportMedia(const std::filesystem::path& source, double seconds, const std::filesystem::path& target,
                 const ProgressCallback& onProgress, const Platform::Cancellation& cancellation);

// The size of a written file; Failure::emptyFile when it is missing, not a file or empty.
std::int64_t fileSize(const std::filesystem::path& file);

}  // namespace VideoCacheWorker

}  // namespace Nimbrel
