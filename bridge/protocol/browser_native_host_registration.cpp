#include "bridge/protocol/browser_native_host_registration.hpp"

#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/private_files.hpp"
#include "lib/json/format.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace BrowserNativeHostRegistration {

namespace {

// A manifest is a few hundred bytes; a larger file is not ours and gets replaced.
constexpr std::size_t kLargestManifest = 65'536;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(error, std::generic_category()));
}

// A JSON string as the platform's encoder writes it: the usual escapes, and "/" as "\/".
void appendString(std::string& out, std::string_view text) {
  std::string plain;
  Json::append_string(plain, text);
  for (char c : plain) {
    if (c == '/') out += '\\';
    out += c;
  }
}

std::string manifestData(const std::filesystem::path& hostPath,
                         std::span<const std::string_view> origins) {
  std::string out = "{\"allowed_origins\":[";
  for (std::size_t i = 0; i < origins.size(); ++i) {
    if (i > 0) out += ',';
    appendString(out, origins[i]);
  }
  out += "],\"description\":";
  appendString(out, "Nimbrel browser companion");
  out += ",\"name\":";
  appendString(out, BrowserBridgeRequest::hostName);
  out += ",\"path\":";
  appendString(out, hostPath.string());
  out += ",\"type\":";
  appendString(out, "stdio");
  out += '}';
  return out;
}

// The bytes of the manifest at `file`; nullopt when nothing is there or it is too large to
// be a manifest. A file that is there but cannot be read throws.
std::optional<std::string> existingManifest(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot read manifest", file, errno);
  }
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EISDIR;
  std::string bytes;
  char buffer[4096];
  while (error == 0 && bytes.size() <= kLargestManifest) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error != 0) fail("cannot read manifest", file, error);
  if (bytes.size() > kLargestManifest) return std::nullopt;
  return bytes;
}

void writeManifest(const std::string& manifest, std::string_view browser,
                   const std::filesystem::path& supportURL) {
  std::filesystem::path folder = supportURL / browser / "NativeMessagingHosts";
  PrivateFiles::createDirectories(folder, 0700);
  std::filesystem::path file = folder / manifestName;
  if (existingManifest(file) == manifest) return;
  PrivateFiles::writeAtomically(file, manifest, 0600);
  if (::chmod(file.c_str(), 0600) != 0) fail("cannot set permissions", file, errno);
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

void install(const std::filesystem::path& executableURL, const std::filesystem::path& supportURL) {
  install(executableURL, supportURL, allowedOrigins);
}

void install(const std::filesystem::path& executableURL, const std::filesystem::path& supportURL,
             std::span<const std::string_view> origins) {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::canonical(executableURL, ec);
  struct stat info {};
  if (ec || ::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      (info.st_mode & 0111) == 0) {
    fail("no executable host", executableURL, ENOENT);
  }
  const std::string manifest = manifestData(executable, origins);

  std::exception_ptr firstError;
  auto attempt = [&](std::string_view browser) {
    try {
      writeManifest(manifest, browser, supportURL);
    } catch (const std::filesystem::filesystem_error&) {
      if (!firstError) firstError = std::current_exception();
    }
  };
  for (std::string_view browser : defaultBrowsers) attempt(browser);
  for (std::string_view browser : detectedBrowsers) {
    if (isFolder(supportURL / browser)) attempt(browser);
  }
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace BrowserNativeHostRegistration
