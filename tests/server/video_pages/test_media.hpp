#pragma once
// Media for the pages' browser tests, made by ffmpeg in a folder of the test's: a short
// progressive MP4 clip with picture and sound, and a poster picture.
#include <filesystem>
#include <string>
#include <vector>

namespace VideoPagesTest {

// Runs ffmpeg with `arguments` in `folder`; std::runtime_error with its errors when it fails.
void run_ffmpeg(const std::filesystem::path& folder, std::vector<std::string> arguments);

// Four seconds of picture and sound as one progressive MP4 with its index in front.
std::string make_clip(const std::filesystem::path& folder);

// One picture of one colour, as JPEG.
std::string make_poster(const std::filesystem::path& folder);

std::string read_file(const std::filesystem::path& path);

}  // namespace VideoPagesTest
