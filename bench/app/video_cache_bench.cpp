// The offline cache's two heavy steps against the standard tools in one run:
//   - a 256 MiB stream through the ranged downloader (1 MiB ranges, every answer checked, each
//     range written as it arrives) against curl fetching the same 256 ranges from the same
//     loopback host on one connection into one file;
//   - muxing a 60-second 720p picture and its sound into one MP4 (index at the front) against
//     `ffmpeg -c copy -movflags +faststart` on the same inputs.
// Compare the pairs' times (the ratio is the figure, not the absolute time):
//   ninja -C <build dir> video_cache_bench && <build dir>/bench/app/video_cache_bench
#include "app/video_cache/video_cache_downloader.hpp"
#include "app/video_cache/video_cache_media.hpp"

#include <benchmark/benchmark.h>

#include "tests/app/test_files.hpp"
#include "tests/app/video_cache/media_host.hpp"
#include "tests/app/video_cache/test_media.hpp"

#include <fstream>

using namespace Nimbrel;

namespace {

constexpr std::int64_t kStreamBytes = std::int64_t{256} << 20;
constexpr std::int64_t kRangeBytes = 1 << 20;

NimbrelTest::TempFolder& scratch() {
  static NimbrelTest::TempFolder folder("nimbrel-cache-bench");
  return folder;
}

NimbrelTest::MediaHost& host() {
  static NimbrelTest::MediaHost* instance = [] {
    auto* h = new NimbrelTest::MediaHost;
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(kStreamBytes), '\0');
    for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>((i * 131) >> 3);
    h->serve("/videoplayback", bytes);
    return h;
  }();
  return *instance;
}

void downloader(benchmark::State& state) {
  const VideoCacheSession session;
  const Platform::Cancellation cancellation;
  VideoCacheDownloader::DownloadJob job;
  job.sources = {host().url("/videoplayback?id=stream")};
  job.destination = scratch() / "downloaded.mp4";
  job.expectedByteCount = kStreamBytes;
  job.segmentByteCount = kRangeBytes;
  for (auto _ : state) VideoCacheDownloader::download(job, session, cancellation);
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}

void curlSameRanges(benchmark::State& state) {
  const std::filesystem::path config = scratch() / "ranges.curl";
  {
    std::ofstream out(config);
    for (std::int64_t first = 0; first < kStreamBytes; first += kRangeBytes) {
      out << "url = \"" << host().url("/videoplayback?id=stream") << "\"\nrange = " << first << "-"
          << first + kRangeBytes - 1 << "\n";
      if (first + kRangeBytes < kStreamBytes) out << "next\n";
    }
  }
  for (auto _ : state) {
    std::filesystem::remove(scratch() / "curl.mp4");
    TestSupport::ChildProcess::Options options;
    options.output = TestSupport::ChildProcess::Stream::file;
    options.log_file = (scratch() / "curl.mp4").string();
    TestSupport::ChildProcess curl({"curl", "-sS", "--fail", "--config", config.string()}, options);
    if (curl.wait(std::chrono::minutes(5)) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}

struct MuxInputs {
  std::filesystem::path picture;
  std::filesystem::path sound;
};

const MuxInputs& muxInputs() {
  static const MuxInputs inputs = [] {
    MuxInputs made{scratch() / "picture.mp4", scratch() / "sound.m4a"};
    NimbrelTest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=duration=60:size=1280x720:rate=30", "-c:v", "libx264",
                         "-preset", "ultrafast", "-b:v", "4M", "-pix_fmt", "yuv420p", "-an", made.picture.string()});
    NimbrelTest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:a", "aac", "-b:a", "128k", "-vn",
                         made.sound.string()});
    return made;
  }();
  return inputs;
}

void mux(benchmark::State& state) {
  const MuxInputs& inputs = muxInputs();
  const Platform::Cancellation cancellation;
  for (auto _ : state) {
    std::filesystem::remove(scratch() / "muxed.mp4");
    VideoCacheWorker::mux(inputs.picture, inputs.sound, scratch() / "muxed.mp4", {}, cancellation);
  }
}

void ffmpegCopy(benchmark::State& state) {
  const MuxInputs& inputs = muxInputs();
  for (auto _ : state) {
    NimbrelTest::ffmpeg({"-i", inputs.picture.string(), "-i", inputs.sound.string(), "-map", "0:v", "-map", "1:a", "-c",
                         "copy", "-shortest", "-movflags", "+faststart", (scratch() / "ffmpeg.mp4").string()});
  }
}

}  // namespace

BENCHMARK(downloader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(curlSameRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(mux)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(ffmpegCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
