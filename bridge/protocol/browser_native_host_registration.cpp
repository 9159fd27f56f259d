/*
 * Builds one manifest and spreads it over the browsers' folders. install resolves and checks the
 * host executable before it touches a browser folder, manifestData turns the resolved path and the
 * origins into bytes, and writeManifest compares these with the file in place and writes where
 * they differ. A file-system failure at one browser is held back while the others are tried, so
 * the caller hears of it at the end.
 */
#include "bridge/protocol/browser_native_host_registration.hpp"

#include "bridge/protocol/browser_bridge_request.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/error.hpp"
#include "lib/files/private_files.hpp"
#include "lib/json/format.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace Orvel::Bridge::BrowserNativeHostRegistration {

namespace {

// A manifest is a few hundred bytes; a larger file is not ours and gets replaced.
constexpr std::size_t kLargestManifest = 65'536;

// A JSON string as the platform's encoder writes it: the usual escapes, and "/" as "\/".
void appendString(std::string& out, std::string_view text) {
  std::string plain;
  Json::append_string(plain, text);
  for (char c : plain) {
    // Escaping works on the encoded text, so the added backslash is not itself escaped: /opt/host
    // comes out as \/opt\/host, which a JSON reader turns back into the same path.
    if (c == '/') out += '\\';
    out += c;
  }
}

std::string manifestData(const std::filesystem::path& hostPath, std::span<const std::string_view> origins) {
  // Nothing sorts the keys afterwards: a new one has to be appended at its alphabetical place.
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
  try {
    return Files::read_bounded(file, kLargestManifest);
  } catch (const std::filesystem::filesystem_error& error) {
    // These two cases mean "write a new one"; other errors go on to the caller, where install
    // records them for this browser.
    if (error.code() == std::errc::no_such_file_or_directory || error.code() == std::errc::file_too_large) {
      return std::nullopt;
    }
    throw;
  }
}

void writeManifest(const std::string& manifest, std::string_view browser, const std::filesystem::path& supportURL) {
  std::filesystem::path folder = supportURL / browser / "NativeMessagingHosts";
  Files::create_folders(folder, 0700);
  std::filesystem::path file = folder / manifestName;
  // A nullopt compares unequal to the string, so a missing or oversized file falls through to the
  // write.
  if (existingManifest(file) == manifest) return;
  Files::write_atomically(file, manifest, 0600);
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
  // The mask 0111 accepts an execute bit of owner, group or others. The failed lookup is tested
  // first, since the resolved path is of no use then.
  if (ec || ::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
    Files::fail("no executable host", executableURL, ENOENT);
  }
  const std::string manifest = manifestData(executable, origins);

  std::exception_ptr firstError;
  auto attempt = [&](std::string_view browser) {
    try {
      writeManifest(manifest, browser, supportURL);
    } catch (const std::filesystem::filesystem_error&) {
      // Later failures are dropped, so the first one is what gets rethrown.
      if (!firstError) firstError = std::current_exception();
    }
  };
  for (std::string_view browser : defaultBrowsers) attempt(browser);
  for (std::string_view browser : detectedBrowsers) {
    // The check has to come first, because writeManifest creates missing folders and would leave
    // one for a browser that is not there.
    if (isFolder(supportURL / browser)) attempt(browser);
  }
  if (firstError) std::rethrow_exception(firstError);
}

}  // namespace Orvel::Bridge::BrowserNativeHostRegistration
