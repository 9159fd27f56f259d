#include "app/supervisor/postgres_lock.hpp"

#include "lib/files/bounded_read.hpp"

#include <sys/types.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <string>

namespace Nimbrel {

namespace {

// The lock file is a few short lines; anything larger is not PostgreSQL's.
constexpr std::size_t kMaxLockBytes = 4096;

std::optional<pid_t> lockHolder(const std::filesystem::path& clusterFolder) {
  const std::optional<std::string> text = Files::try_read_bounded(clusterFolder / "postmaster.pid", kMaxLockBytes);
  if (!text) return std::nullopt;
  const std::string_view first = std::string_view(*text).substr(0, text->find('\n'));
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), pid);
  if (ec != std::errc() || end != first.data() + first.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A process id of a stale lock file may belong to any process by now: only a "postgres" counts.
bool isPostgres(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "postgres";
}

}  // namespace

Platform::Task<bool> waitForEarlierPostgres(std::filesystem::path clusterFolder, std::chrono::milliseconds timeout,
                                            const Platform::Cancellation& cancellation) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::optional<pid_t> holder = lockHolder(clusterFolder);
    if (!holder || !isPostgres(*holder)) co_return true;
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    co_await Platform::sleepFor(std::chrono::milliseconds(50), cancellation);
  }
}

}  // namespace Nimbrel
