/*
 * Chooses where log lines go: the process's own standard output, or a file whose folder is made
 * first because open creates the file but not its parents. Either failure ends in an exception, so
 * the caller never gets a null stream.
 */
#include "server/startup/log_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Pavona::Startup {

namespace {

namespace fs = std::filesystem;

bool names_standard_output(const std::string& output) {
  constexpr std::string_view kStdout = "STDOUT";
  // Equal lengths keep the index below within kStdout.
  if (output.size() != kStdout.size()) return false;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i] >= 'a' && output[i] <= 'z' ? static_cast<char>(output[i] - 32) : output[i];
    if (c != kStdout[i]) return false;
  }
  return true;
}

}  // namespace

std::FILE* open_log_output(const std::string& output) {
  if (names_standard_output(output)) return stdout;

  fs::path folder = fs::path(output).parent_path();
  // A bare name such as "out.log" has no parent part.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("Unable to create directory '" + folder.string() + "': " + ec.message());

  const int fd = ::open(output.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
  if (!file) {
    // Saved first, because close may overwrite errno. The descriptor is still open here when
    // fdopen was what failed.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("Unable to open '" + output + "': " + std::strerror(error));
  }
  return file;
}

}  // namespace Pavona::Startup
