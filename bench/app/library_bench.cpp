// The library's file work on the main loop, each against a reference measured in the same run:
//
//   InboxPass/0 and /20   one browser inbox pass over an empty inbox and over 20 open-video
//                         requests (written before each pass, outside the timing); reference:
//                         listing the same folder.
//   LibraryReload         reloading favorites.json with 500 folders of 20 videos each (10,000
//                         videos); reference: BareParse, a strict JSON parse of the same bytes.
//   NotificationsReload   reloading channel-notifications.json at its bounds (200 records, 30
//                         ids for each of 500 channels); reference: BareParse of those bytes.
//
//   ninja -C <build dir> library_bench && <build dir>/bench/app/library_bench
#include "app/library/browser_extension_inbox.hpp"
#include "app/library/channel_notifications.hpp"
#include "app/library/favorites_document.hpp"
#include "app/library/favorites_store.hpp"
#include "app/platform/strict_json.hpp"
#include "lib/json/writer.hpp"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace Nimbrel::Library;
namespace fs = std::filesystem;

// The folder is made on first use and shared by the whole run; main removes it. mkdtemp writes the
// final name into its argument, so the pattern has to be a mutable string.
fs::path scratch() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "library-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return folder;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An 11-character video id made of `n`.
std::string videoID(std::size_t n) {
  std::string id = "v" + std::to_string(n);
  id.resize(11, '_');
  return id;
}

// Pads the number to the last group's 12 digits, so 7 ends in 000000000007. The subtraction is
// unsigned, so n may have at most 12 digits.
std::string requestID(std::size_t n) {
  std::string digits = std::to_string(n);
  return "0F8FAD5B-D9CB-469F-A165-" + std::string(12 - digits.size(), '0') + digits;
}

void InboxPass(benchmark::State& state) {
  const fs::path root = scratch() / ("inbox-" + std::to_string(state.range(0)));
  FavoritesStore favorites(root / "favorites.json");
  fs::create_directories(root / "Inbox");
  std::size_t opened = 0;
  for (auto _ : state) {
    // Request ids repeat from pass to pass, so whatever the last pass left in Replies is cleared
    // before the same requests are written again, all off the clock.
    state.PauseTiming();
    fs::remove_all(root / "Replies");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      const std::string id = requestID(static_cast<std::size_t>(i));
      // The temporary stream closes at the end of the statement, so each file is complete before
      // timing resumes.
      std::ofstream(root / "Inbox" / (id + ".json"))
          << R"({"version":1,"id":")" << id << R"(","action":"openVideo","videoID":"dQw4w9WgXcQ","startSeconds":42})";
    }
    state.ResumeTiming();
    BrowserExtensionInbox::process(favorites, root, [&](const std::string&) { ++opened; });
  }
  // With 20 requests and 100 passes the callback must have run 2,000 times; otherwise the
  // benchmark reports an error instead of a time for work that was not done.
  if (opened != static_cast<std::size_t>(state.range(0) * state.iterations())) {
    state.SkipWithError("not every request was carried out");
  }
}
BENCHMARK(InboxPass)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// Both arguments use the same folder and nothing empties it, so the 0 case has to run before the
// 20 case. Repeated runs with 20 write the same names again, which keeps the count at 20.
void InboxListing(benchmark::State& state) {
  const fs::path inbox = scratch() / "listing" / "Inbox";
  fs::create_directories(inbox);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    std::ofstream(inbox / (requestID(static_cast<std::size_t>(i)) + ".json")) << "{}";
  }
  for (auto _ : state) {
    std::size_t count = 0;
    // The test yields 0 or 1, so the sum is the number of regular files.
    for (const auto& entry : fs::directory_iterator(inbox)) count += entry.is_regular_file();
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(InboxListing)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// Written once and then reused, so LibraryReload and BareParse read the very same bytes. The video
// counter runs on across folders, which keeps ids distinct: folder 3 starts at video 60.
const fs::path& libraryFile() {
  static const fs::path path = [] {
    std::vector<FavoriteFolder> folders;
    std::size_t video = 0;
    for (std::size_t f = 0; f < 500; ++f) {
      FavoriteFolder folder;
      folder.id = newUUID();
      folder.name = "Folder " + std::to_string(f);
      for (std::size_t v = 0; v < 20; ++v, ++video) {
        folder.videos.push_back({videoID(video), "A video title of ordinary length " + std::to_string(video),
                                 "Some channel", 700'000'000.5 + static_cast<double>(video)});
      }
      folders.push_back(std::move(folder));
    }
    fs::path file = scratch() / "library" / "favorites.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << encodeFavoritesDocument(folders);
    return file;
  }();
  return path;
}

// Also written once for both of its readers. The 200 records fall on 50 channels, four each. The
// known ids do not overlap between channels: channel 2 gets numbers 60 to 89.
const fs::path& notificationsFile() {
  static const fs::path path = [] {
    ChannelNotificationsDocument document;
    for (std::size_t n = 0; n < 200; ++n) {
      document.notifications.push_back({"UC" + std::to_string(n % 50) + ":" + videoID(n), videoID(n),
                                        "A new video " + std::to_string(n), "UC" + std::to_string(n % 50), "A channel",
                                        7e8 + static_cast<double>(n), "3 hours ago", 7e8, n % 2 == 0});
    }
    for (std::size_t c = 0; c < 500; ++c) {
      auto& ids = document.knownVideoIDsByChannel["UC" + std::to_string(c)];
      for (std::size_t v = 0; v < 30; ++v) ids.push_back(videoID(c * 30 + v));
    }
    fs::path file = scratch() / "notifications" / "channel-notifications.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << Json::write_pretty(ChannelNotificationsJSON::encode(document));
    return file;
  }();
  return path;
}

// The store has loaded the file before the loop starts, so only reloads are timed. The check on
// 500 folders keeps a failed load from passing as a fast one.
void LibraryReload(benchmark::State& state) {
  FavoritesStore store(libraryFile());
  if (!store.isLoaded() || store.folders().size() != 500) state.SkipWithError("not loaded");
  for (auto _ : state) {
    store.reload();
    benchmark::DoNotOptimize(store.folders().data());
  }
  // Credits each pass with the file's size, so the throughput can be set beside that of BareParse
  // on the same file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(libraryFile())));
}
BENCHMARK(LibraryReload)->Unit(benchmark::kMillisecond);

// Works as LibraryReload does, with the record count as the proof that the file was loaded.
void NotificationsReload(benchmark::State& state) {
  ChannelNotificationStore store(notificationsFile(), nullptr);
  if (!store.isLoaded() || store.notifications().size() != 200) state.SkipWithError("not loaded");
  for (auto _ : state) {
    store.reload();
    benchmark::DoNotOptimize(store.notifications().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(notificationsFile())));
}
BENCHMARK(NotificationsReload)->Unit(benchmark::kMillisecond);

// The reference: the same bytes, read from the file and parsed strictly, nothing decoded.
void BareParse(benchmark::State& state) {
  // Argument 0 picks the library and 1 the notifications; the reported name carries it as
  // notifications:0 or notifications:1.
  const fs::path& file = state.range(0) == 0 ? libraryFile() : notificationsFile();
  for (auto _ : state) {
    const std::string bytes = readAll(file);
    // The limits are 64 MiB and 32 levels of nesting; both files must stay within them for the
    // parse to be a fair reference.
    auto document = Nimbrel::Platform::decodeJson(bytes, {.maxBytes = 64u << 20, .maxDepth = 32});
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}
BENCHMARK(BareParse)->ArgName("notifications")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the scratch folder can be removed after the
// last benchmark. The error code overload keeps a failed removal from throwing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
