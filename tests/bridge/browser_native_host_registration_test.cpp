/*
 * Runs the registration's install() against temporary folders and checks the native messaging
 * manifests it leaves for each browser. One folder holds the host executable and the other plays
 * the user's configuration folder, so nothing outside them is needed. The tests compare exact
 * bytes, permissions and folder listings, covering which browsers are written, what happens to
 * manifests already there, and which error comes out when a host or a browser's folder is
 * unusable.
 */
#include "bridge/protocol/browser_native_host_registration.hpp"

#include "tests/bridge/temp_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <string_view>

using namespace Orvel::Bridge;

namespace {

using BridgeTest::listing;
using BridgeTest::permissions;
using BridgeTest::readFile;
using BridgeTest::TempFolder;
using BridgeTest::writeFile;

namespace Registration = BrowserNativeHostRegistration;

// Already in its escaped JSON form, because expectedManifest() pastes it in unchanged.
constexpr const char* kAllowedOrigins = R"(["chrome-extension:\/\/mnhpdgiacoekflbjhpmaobnkdgelcfji\/",)"
                                        R"("chrome-extension:\/\/pcfkgmbhoanlejdidpnhkcagmfbloeji\/"])";

// The manifest as a browser must find it, for a host at `path`: compact, keys sorted, "/"
// written "\/".
std::string expectedManifest(const std::string& path, const std::string& allowedOrigins = kAllowedOrigins) {
  std::string escaped;
  for (char c : path) {
    // A path /a"b becomes \/a\"b. Control characters would need escapes too, but the paths in
    // these tests have none.
    if (c == '/' || c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return R"({"allowed_origins":)" + allowedOrigins +
         R"(,"description":"Nimbrel browser companion","name":"app.orvel.nimbrel.browser",)"
         R"("path":")" +
         escaped + R"(","type":"stdio"})";
}

// `browser` is a folder relative to `support` and may have several levels, as in "Zelto/Chromium".
std::filesystem::path manifestOf(const TempFolder& support, const std::string& browser) {
  return support / (browser + "/NativeMessagingHosts/app.orvel.nimbrel.browser.json");
}

// The mode is set after writing, so the umask has no say in it. With 0644 the result is a file
// that cannot be executed, which InstallRefuses uses.
std::filesystem::path makeExecutable(const std::filesystem::path& file, mode_t mode = 0755) {
  writeFile(file, "#!/bin/sh\n");
  std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
  return file;
}

// GoogleTest builds a new fixture for each test, so no test sees another's manifests.
class Install : public testing::Test {
 protected:
  TempFolder install_;
  TempFolder support_;
};

TEST_F(Install, WritesTheSameManifestBytesForTheDefaultBrowsersOnly) {
  // The quote and the backslash in the folder's name make the path's JSON escaping matter.
  auto host = makeExecutable(install_ / "we\"ird\\bin/OrvelBrowserBridge");
  ::umask(0);
  // With the umask cleared just above, the private modes checked below must come from install()
  // itself.
  Registration::install(host, support_.path());

  EXPECT_EQ(listing(support_.path()), "Zelto google-chrome microsoft-edge");
  for (std::string browser : {"google-chrome", "microsoft-edge", "Zelto/Chromium"}) {
    SCOPED_TRACE(browser);
    EXPECT_EQ(readFile(manifestOf(support_, browser)), expectedManifest(host.string()));
    EXPECT_EQ(permissions(manifestOf(support_, browser)), 0600);
    EXPECT_EQ(permissions(manifestOf(support_, browser).parent_path()), 0700);
    // The manifest is alone in its folder, so no temporary file stays behind.
    EXPECT_EQ(listing(manifestOf(support_, browser).parent_path()), "app.orvel.nimbrel.browser.json");
  }
  // The parent level created on the way to Zelto/Chromium has to be private as well.
  EXPECT_EQ(permissions(support_ / "Zelto"), 0700);
}

TEST_F(Install, NamesTheResolvedTargetOfALink) {
  auto host = makeExecutable(install_ / "bin/OrvelBrowserBridge");
  std::filesystem::create_symlink(host, install_ / "link");
  Registration::install(install_ / "link", support_.path());
  // The browser is given the executable's own path, not that of the link passed to install().
  EXPECT_EQ(readFile(manifestOf(support_, "google-chrome")), expectedManifest(host.string()));
}

TEST_F(Install, WritesDetectedBrowsersOnlyWhenTheirFolderExists) {
  auto host = makeExecutable(install_ / "OrvelBrowserBridge");
  std::filesystem::create_directories(support_ / "chromium");
  std::filesystem::create_directories(support_ / "BraveSoftware/Brave-Browser");
  std::filesystem::create_directories(support_ / "vivaldi/NativeMessagingHosts");
  std::filesystem::permissions(support_ / "vivaldi/NativeMessagingHosts", std::filesystem::perms(0755));
  // A plain file with a detected browser's name does not count as its folder: it is skipped
  // without an error and keeps its content.
  writeFile(support_ / "opera", "not a folder");

  Registration::install(host, support_.path());

  EXPECT_EQ(listing(support_.path()), "BraveSoftware Zelto chromium google-chrome microsoft-edge opera vivaldi");
  for (std::string browser : {"chromium", "BraveSoftware/Brave-Browser", "vivaldi"}) {
    EXPECT_EQ(readFile(manifestOf(support_, browser)), expectedManifest(host.string())) << browser;
  }
  EXPECT_EQ(listing(support_ / "BraveSoftware"), "Brave-Browser");
  EXPECT_EQ(readFile(support_ / "opera"), "not a folder");
  // A folder that was there keeps its permissions.
  EXPECT_EQ(permissions(support_ / "vivaldi/NativeMessagingHosts"), 0755);
}

// Each browser that has a Linux build, found by its own configuration folder there: the folder
// gets the manifest when it exists, and nothing else does.
struct DetectedCase {
  // Shown in test output and, stripped to letters and digits, used as the test's name.
  const char* browser;
  // Relative to the support folder; may be nested, as for Brave.
  const char* folder;
};

void PrintTo(const DetectedCase& c, std::ostream* os) { *os << c.browser; }

class Detected : public testing::TestWithParam<DetectedCase> {};

TEST_P(Detected, GetsTheManifestInItsLinuxFolderWhenThatExists) {
  TempFolder install;
  TempFolder support;
  auto host = makeExecutable(install / "OrvelBrowserBridge");
  // The first install runs without the browser's folder and must not create it; the second, after
  // the folder is made, must fill it. The same host and support folder serve both, so the folder's
  // existence is the one difference.
  Registration::install(host, support.path());
  EXPECT_FALSE(std::filesystem::exists(manifestOf(support, GetParam().folder)));

  std::filesystem::create_directories(support / GetParam().folder);
  Registration::install(host, support.path());
  EXPECT_EQ(readFile(manifestOf(support, GetParam().folder)), expectedManifest(host.string()));
  EXPECT_EQ(listing(support / GetParam().folder), "NativeMessagingHosts");
}

INSTANTIATE_TEST_SUITE_P(
    Linux, Detected,
    testing::Values(DetectedCase{"Chrome Beta", "google-chrome-beta"},
                    DetectedCase{"Chrome Dev", "google-chrome-unstable"},
                    DetectedCase{"Chrome Canary", "google-chrome-canary"},
                    DetectedCase{"Chrome for Testing", "google-chrome-for-testing"},
                    DetectedCase{"Chromium", "chromium"}, DetectedCase{"Edge Beta", "microsoft-edge-beta"},
                    DetectedCase{"Edge Dev", "microsoft-edge-dev"},
                    DetectedCase{"Brave", "BraveSoftware/Brave-Browser"},
                    DetectedCase{"Brave Beta", "BraveSoftware/Brave-Browser-Beta"},
                    DetectedCase{"Brave Nightly", "BraveSoftware/Brave-Browser-Nightly"},
                    DetectedCase{"Vivaldi", "vivaldi"}, DetectedCase{"Vivaldi Snapshot", "vivaldi-snapshot"},
                    DetectedCase{"Opera", "opera"}, DetectedCase{"Opera Next", "opera-beta"},
                    DetectedCase{"Opera Developer", "opera-developer"}, DetectedCase{"Helium", "net.imput.helium"},
                    DetectedCase{"Yandex", "yandex-browser"}, DetectedCase{"Thorium", "thorium"},
                    DetectedCase{"Wavebox", "WaveboxApp"}, DetectedCase{"Sidekick", "Sidekick"}),
    [](const testing::TestParamInfo<DetectedCase>& info) {
      // GoogleTest refuses spaces in parameter names, so "Chrome Beta" becomes "ChromeBeta". Names
      // must remain distinct after this.
      std::string name;
      for (const char c : std::string_view(info.param.browser))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

TEST_F(Install, TheAllowedOriginsCanBeGiven) {
  auto host = makeExecutable(install_ / "OrvelBrowserBridge");
  // Given origins replace the default pair and are not added to it, as the expected manifest lists
  // just this one.
  std::array<std::string_view, 1> origins{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"};
  Registration::install(host, support_.path(), origins);
  EXPECT_EQ(readFile(manifestOf(support_, "google-chrome")),
            expectedManifest(host.string(), R"(["chrome-extension:\/\/abcdefghijklmnopabcdefghijklmnop\/"])"));
}

struct NotExecutable {
  const char* name;
  // Puts something unusable at the host's path, or leaves it empty. As a plain function pointer it
  // takes lambdas without captures only.
  void (*make)(const std::filesystem::path& file);
};

void PrintTo(const NotExecutable& c, std::ostream* os) { *os << c.name; }

class InstallRefuses : public testing::TestWithParam<NotExecutable> {};

TEST_P(InstallRefuses, AHostThatIsNoExecutableFileAndWritesNothing) {
  TempFolder install;
  TempFolder support;
  GetParam().make(install / "OrvelBrowserBridge");
  try {
    Registration::install(install / "OrvelBrowserBridge", support.path());
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& error) {
    // The four cases share this code, even the file that exists but lacks the execute bit.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  // An empty support folder shows that the host is checked before the first browser folder is
  // made.
  EXPECT_EQ(listing(support.path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallRefuses,
    testing::Values(
        NotExecutable{"missing", [](const std::filesystem::path&) {}},
        NotExecutable{"not_executable", [](const std::filesystem::path& file) { makeExecutable(file, 0644); }},
        NotExecutable{"folder", [](const std::filesystem::path& file) { std::filesystem::create_directories(file); }},
        NotExecutable{"dangling_link",
                      [](const std::filesystem::path& file) {
                        // The link itself exists, but its target "gone" does not.
                        std::filesystem::create_symlink(file.parent_path() / "gone", file);
                      }}),
    [](const testing::TestParamInfo<NotExecutable>& info) { return info.param.name; });

TEST_F(Install, AnIdenticalManifestIsLeftUntouched) {
  auto host = makeExecutable(install_ / "OrvelBrowserBridge");
  Registration::install(host, support_.path());
  auto manifest = manifestOf(support_, "microsoft-edge");
  ::chmod(manifest.c_str(), 0640);
  // Sets access and modification time to a moment in 2001, so that a rewrite would show in the
  // timestamp.
  timespec past[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, manifest.c_str(), past, 0), 0);
  struct stat before {};
  ::stat(manifest.c_str(), &before);

  Registration::install(host, support_.path());

  struct stat after {};
  ::stat(manifest.c_str(), &after);
  // The three checks rule out different things: the inode a replacement by a new file, the time a
  // rewrite in place, and the mode a reset to 0600.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(Install, ADifferentManifestIsReplacedAndMadePrivate) {
  auto host = makeExecutable(install_ / "new/OrvelBrowserBridge");
  auto manifest = manifestOf(support_, "google-chrome");
  // Differs from the new manifest in the host's path alone, as after a move of the program.
  writeFile(manifest, expectedManifest("/old/OrvelBrowserBridge"));
  ::chmod(manifest.c_str(), 0644);

  Registration::install(host, support_.path());

  EXPECT_EQ(readFile(manifest), expectedManifest(host.string()));
  // The old file's 0644 is not carried over to its replacement.
  EXPECT_EQ(permissions(manifest), 0600);
  EXPECT_EQ(listing(manifest.parent_path()), "app.orvel.nimbrel.browser.json");
}

TEST_F(Install, AnUnreadableManifestFailsThatBrowserAfterTheOthersAreWritten) {
  auto host = makeExecutable(install_ / "OrvelBrowserBridge");
  // A folder in the manifest's place cannot be read as a file even by root, whereas permission
  // bits would not stop root.
  std::filesystem::create_directories(manifestOf(support_, "microsoft-edge"));
  std::filesystem::create_directories(support_ / "chromium");
  try {
    Registration::install(host, support_.path());
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.path1(), manifestOf(support_, "microsoft-edge"));
  }
  // One browser's failure does not keep the others from getting their manifests, including the
  // detected chromium.
  for (std::string browser : {"google-chrome", "Zelto/Chromium", "chromium"}) {
    EXPECT_EQ(readFile(manifestOf(support_, browser)), expectedManifest(host.string())) << browser;
  }
}

TEST_F(Install, TheFirstBrowsersErrorIsTheOneThrown) {
  auto host = makeExecutable(install_ / "OrvelBrowserBridge");
  writeFile(support_ / "google-chrome", "a file where the browser's folder belongs");
  // Sets up a second failure, so the checks below can tell which of the two errors is thrown.
  std::filesystem::create_directories(manifestOf(support_, "chromium"));
  try {
    Registration::install(host, support_.path());
    ADD_FAILURE() << "no error";
  } catch (const std::filesystem::filesystem_error& error) {
    EXPECT_EQ(error.path1(), support_ / "google-chrome");
    EXPECT_EQ(error.code(), std::errc::not_a_directory);
  }
  // Edge has no obstacle and is written even though the browser before it failed.
  EXPECT_EQ(readFile(manifestOf(support_, "microsoft-edge")), expectedManifest(host.string()));
}

}  // namespace
