#pragma once
// Media files that ffmpeg makes once per test program, in a folder of their own: a picture-only
// MP4, a sound-only M4A (longer than the picture), a muxed MP4 whose sound outlasts its picture
// (so that its declared length is off), and an older entry's file whose last frame is stretched
// to twice the length, with sound that ends at the real length.
#include "tests/app/test_files.hpp"
#include "tests/support/process/child_process.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace NimbrelTest {

struct TestMedia {
  std::filesystem::path picture;     // 4 s, 640x360, 30 frames a second, about 2 MB
  std::filesystem::path sound;       // 5 s of AAC
  std::filesystem::path shortSound;  // 2 s of AAC
  std::filesystem::path muxed;       // picture 4 s, sound 5 s: declares 5 s
  std::filesystem::path legacy;      // picture samples to 4 s, last frame stretched: declares 8 s
  std::filesystem::path legacyPictureOnly;
};

inline void ffmpeg(std::vector<std::string> arguments) {
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  TestSupport::ChildProcess process(argv);
  const int status = process.wait(std::chrono::seconds(120));
  if (status != 0) throw std::runtime_error("ffmpeg failed: " + process.err());
}

inline const TestMedia& testMedia() {
  static TempFolder folder("nimbrel-cache-media");
  static const TestMedia media = [] {
    TestMedia made;
    const auto at = [&](const char* name) { return folder / name; };
    made.picture = at("picture.mp4");
    made.sound = at("sound.m4a");
    made.shortSound = at("short.m4a");
    made.muxed = at("muxed.mp4");
    made.legacy = at("legacy.mp4");
    made.legacyPictureOnly = at("legacy-picture.mp4");
    const std::string picture = "testsrc2=duration=4:size=640x360:rate=30";
    ffmpeg({"-f", "lavfi", "-i", picture, "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "4M", "-pix_fmt",
            "yuv420p", "-an", made.picture.string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-c:a", "aac", "-vn", made.sound.string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=660:duration=2", "-c:a", "aac", "-vn", made.shortSound.string()});
    ffmpeg({"-i", made.picture.string(), "-i", made.sound.string(), "-c", "copy", made.muxed.string()});
    const std::filesystem::path plain = at("plain.mp4");
    ffmpeg({"-f",   "lavfi",   "-i",        "testsrc2=duration=4:size=320x180:rate=30",
            "-f",   "lavfi",   "-i",        "sine=frequency=440:duration=4",
            "-c:v", "libx264", "-preset",   "ultrafast",
            "-bf",  "0",       "-pix_fmt",  "yuv420p",
            "-c:a", "aac",     "-shortest", plain.string()});
    // The last of the 120 frames lasts 121 frame spacings: the picture track ends at 8 s.
    const std::string stretch = "setts=duration=if(eq(N\\,119)\\,DURATION*121\\,DURATION)";
    ffmpeg({"-i", plain.string(), "-c", "copy", "-bsf:v", stretch, made.legacy.string()});
    ffmpeg({"-i", plain.string(), "-c", "copy", "-an", "-bsf:v", stretch, made.legacyPictureOnly.string()});
    return made;
  }();
  return media;
}

}  // namespace NimbrelTest
