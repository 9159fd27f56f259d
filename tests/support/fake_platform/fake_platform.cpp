/*
 * Runs the fake_platform program for a test and tells the test how to reach it. The constructor
 * issues a certificate, starts the program with its options and learns the ports from the lines it
 * prints. One host list feeds both the certificate and the redirection setting, so each redirected
 * name is one the certificate was issued for. The requests seen are read back from a log file in a
 * temporary folder, which is removed with the object.
 */
#include "tests/support/fake_platform/fake_platform.hpp"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>

#include "server/base/addresses/outside_addresses.hpp"
#include "tests/support/platform_fixtures.hpp"
#include "tests/support/process/child_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/tree/tree_paths.hpp"

namespace TestSupport {
namespace {

constexpr std::string_view kReadyLine = "fake_platform listening on 127.0.0.1:";
constexpr std::string_view kCompanionReadyLine = "fake_platform companion listening on 127.0.0.1:";
constexpr auto kStartTimeout = std::chrono::seconds(30);

// The rest of the line after the prefix must be a whole port number: "41000" passes, while "41000
// ok", "0" and "70000" throw. Parsing into an unsigned lets 70000 reach the range check instead of
// being cut to 16 bits.
std::uint16_t port_after(std::string_view line, std::string_view prefix) {
  std::string_view digits = line.substr(prefix.size());
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size() || port == 0 || port > 65535) {
    throw std::runtime_error("fake_platform: bad ready line: " + std::string(line));
  }
  return static_cast<std::uint16_t>(port);
}

// mkdtemp replaces the X's in place, so `pattern` holds the real folder name when it is returned.
std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-platform-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("fake_platform: mkdtemp failed");
  return pattern;
}

}  // namespace

// Built once, on the first call. A host added here gets both a certificate name and a redirection.
const std::vector<std::string>& FakePlatform::hosts() {
  using namespace Pavona::Addresses;
  const std::string main_domain(kPlatformMainDomain);
  const std::string image_domain(kPlatformImageDomain);
  static const std::vector<std::string> names = {
      std::string(kPlatformWebHost),
      main_domain,
      "m." + main_domain,
      "music." + main_domain,
      "youtubei.googleapis.com",
      "i." + image_domain,
      "i9." + image_domain,
      "s." + image_domain,
      std::string(kPlatformAvatarHost),
      "yt4.ggpht.com",
      "yt3.googleusercontent.com",
      "suggestqueries-clients6." + main_domain,
      "suggestqueries.google.com",
      std::string(kFeedHub),
      std::string(kCommentsSiteHost),
  };
  return names;
}

FakePlatform::FakePlatform() : FakePlatform(Options{}) {}

// `options` is moved from here, so the body reads options_. folder_ must stay declared before
// log_file_, whose path is built from it.
FakePlatform::FakePlatform(Options options)
    : options_(std::move(options)), folder_(make_temp_folder()), log_file_(folder_ / "requests.log") {
  try {
    std::vector<std::string> names = hosts();
    // Added to a copy, so clients may also connect by these names while the redirected hosts stay
    // as they are.
    names.push_back("localhost");
    names.push_back("127.0.0.1");
    IssuedCert cert = TestCA::instance().issue(names);

    if (options_.case_folders.empty()) {
      options_.case_folders.push_back(PlatformFixtures::default_folder());
    }
    // Both ports are passed as 0; the numbers really in use come from the ready lines below.
    std::vector<std::string> argv = {NIMBREL_FAKE_PLATFORM_PROGRAM,
                                     "--cert",
                                     cert.cert_file,
                                     "--key",
                                     cert.key_file,
                                     "--port",
                                     "0",
                                     "--companion-port",
                                     "0",
                                     "--companion-key",
                                     options_.companion_key,
                                     "--log",
                                     log_file_.string()};
    for (const auto& folder : options_.case_folders) {
      argv.push_back("--cases");
      argv.push_back(folder.string());
    }
    if (!options_.gzip) argv.push_back("--no-gzip");
    if (options_.placeholder_images) argv.push_back("--placeholder-images");
    if (options_.delay_ms > 0) {
      argv.push_back("--delay-ms");
      argv.push_back(std::to_string(options_.delay_ms));
    }
    // Standard error stays the test's: the program says there which recording it missed.
    ChildProcess::Options options;
    options.error = ChildProcess::Stream::inherit;
    process_ = std::make_unique<ChildProcess>(std::move(argv), options);

    // The companion's line comes before the platform's.
    std::optional<std::string> line = process_->wait_for_line(kReadyLine, kStartTimeout);
    // A wait of zero only asks whether the child still runs, which tells a slow start from an
    // early exit.
    if (!line) {
      throw std::runtime_error(process_->wait(std::chrono::milliseconds(0)) == ChildProcess::kStillRunning
                                   ? "fake_platform was not ready in time"
                                   : "fake_platform ended before it was ready");
    }
    port_ = port_after(*line, kReadyLine);
    // No further waiting is needed because this line was printed first. If it is absent,
    // companion_port_ stays 0.
    if (std::optional<std::string> companion =
            process_->wait_for_line(kCompanionReadyLine, std::chrono::milliseconds(0)))
      companion_port_ = port_after(*companion, kCompanionReadyLine);
  } catch (...) {
    // The destructor does not run when this constructor throws, so the cleanup is repeated here.
    // The process goes first, as its log lies in the folder, and the error_code overload keeps a
    // failed removal from replacing the original exception.
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

FakePlatform::~FakePlatform() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string FakePlatform::companion_url() const {
  return "http://127.0.0.1:" + std::to_string(companion_port_) + "/companion";
}

std::string FakePlatform::resolve_setting() const {
  std::string out;
  for (const std::string& host : hosts()) {
    if (!out.empty()) out += ',';
    out += host + ":443=127.0.0.1:" + std::to_string(port_);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FakePlatform::environment() const {
  return {{"NIMBREL_TEST_RESOLVE", resolve_setting()}, {"NIMBREL_TEST_CA_FILE", TestCA::instance().ca_file()}};
}

Pavona::Net::HostOverrides FakePlatform::host_overrides() const {
  return Pavona::Net::HostOverrides(Pavona::Net::parse_host_overrides(resolve_setting()), TestCA::instance().ca_file());
}

std::vector<RequestLogEntry> FakePlatform::requests() const { return read_request_log(log_file_); }

// The log is read again on each call, so the count can grow between calls. Paths must match
// exactly; a prefix does not count.
std::size_t FakePlatform::count(std::string_view path) const {
  std::vector<RequestLogEntry> entries = requests();
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const RequestLogEntry& e) { return e.key.path == path; }));
}

}  // namespace TestSupport
