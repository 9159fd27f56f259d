#pragma once
// The content model pointed at the fake platform and fake companion: the configuration with
// one companion entry, the client pools, name resolution to the fake, a fixed clock, and a
// video memory of its own with no player answers kept. Also a folder of hand-made recordings in
// the fixtures' format.
#include "server/base/core/task.hpp"
#include "server/base/pg/pool.hpp"
#include "server/base/records/time.hpp"
#include "server/content/videos/video_memory.hpp"
#include "server/platform/yt_backend/companion_wrapper.hpp"
#include "server/platform/yt_backend/youtube_connection_pool.hpp"
#include "tests/support/fake_platform/fake_platform.hpp"
#include "tests/support/pg/test_database.hpp"

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace VideosTest {

// Recordings made by a test: add() writes one exchange file into case `name`.
class CaseFolder {
 public:
  CaseFolder();
  ~CaseFolder();
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  // A companion answer for `video_id`.
  void add_player(std::string_view video_id, std::string_view answer);
  // The platform's next-page answer for `video_id`.
  void add_next(std::string_view video_id, std::string_view answer);

  const std::filesystem::path& root() const { return root_; }

 private:
  void add(std::string_view url, const boost::json::value& body, std::string_view answer);

  std::filesystem::path root_;
  int files_ = 0;
};

// A loopback port that refuses connections while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  std::uint16_t port() const;

 private:
  int fd_;
};

class PlatformWorld {
 public:
  // The project's recordings (or PLATFORM_FIXTURES) and, when given, `extra` recordings.
  explicit PlatformWorld(const std::filesystem::path* extra = nullptr);
  ~PlatformWorld();

  // The configuration with the fake companion (or none, or one at `companion_url`), the
  // memory's platform and companion pools rebuilt, the player answers of another companion forgotten. Done by the
  // constructor with the fake companion.
  void use_fake_companion();
  void use_no_companion();
  void use_companion_at(const std::string& companion_url);

  // The clock the content model reads; fixed at a whole second.
  void set_now(Pavona::Time now);

  // Runs the loop until no next-page request of a refused video is left running, so that no
  // request outlives the configuration it was made under.
  void settle();
  // The same inside a coroutine.
  static Pavona::Core::Task<void> settled();

  TestSupport::FakePlatform& fake() { return *fake_; }
  // What the videos read through this world keep in memory: nothing is trusted and no failure
  // is kept unless a test sets its rules.
  Pavona::Videos::VideoMemory& memory() { return memory_; }
  // The clients of the fake platform's web host (the memory's).
  Pavona::YtBackend::YoutubeConnectionPool& platform() { return *platform_; }
  std::size_t companion_requests() const;
  std::size_t next_requests() const;

 private:
  std::unique_ptr<TestSupport::FakePlatform> fake_;
  std::unique_ptr<Pavona::Net::HostOverrides> overrides_;
  Pavona::Videos::VideoMemory memory_;
  std::optional<Pavona::YtBackend::YoutubeConnectionPool> platform_;
  std::optional<Pavona::YtBackend::CompanionPool> companion_;
};

// A throw-away database holding the server's schema, and a pool over it.
Pavona::Core::Task<Pavona::Pg::Pool> schema_pool(const TestSupport::TestDatabase& database);

}  // namespace VideosTest
