/*
 * Runs one pass over the request files in an inbox folder. process() takes the oldest entries from
 * listInbox(), and answer() reads, checks and carries out a request and builds its reply. The
 * reply is on disk before the request file goes, and an existing reply marks a request as done, so
 * this order keeps an interrupted pass from repeating an answered request. The state between
 * passes lies in the two folders; pruneReplies() clears old replies at the end.
 */
#include "app/library/browser_extension_inbox.hpp"

#include "app/library/favorites_store.hpp"
#include "app/library/library_files.hpp"
#include "bridge/protocol/browser_bridge_request.hpp"
#include "bridge/protocol/browser_bridge_response.hpp"
#include "lib/files/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace Nimbrel::Library::BrowserExtensionInbox {

namespace fs = std::filesystem;
using Orvel::Bridge::BrowserBridgeRequest;
using Orvel::Bridge::BrowserBridgeResponse;

namespace {

constexpr std::string_view kInvalid = "Invalid request. Local data was not changed.";

struct Entry {
  fs::path path;
  std::string name;
  // Nanoseconds since 1970; the earliest possible when the file system keeps no birth time.
  std::optional<std::int64_t> created;
};

std::optional<struct statx> statNoFollow(int dirfd, const std::string& name, unsigned mask) {
  struct statx info {};
  if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, mask, &info) != 0) return std::nullopt;
  return info;
}

// 2 seconds and 5 nanoseconds give 2'000'000'005; 64 bits hold such counts until the year 2262.
std::int64_t nanoseconds(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<std::vector<Entry>> listInbox(const fs::path& inbox) {
  std::error_code error;
  fs::directory_iterator it(inbox, error);
  if (error) return std::nullopt;
  const int dirfd = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::nullopt;
  std::vector<Entry> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    Entry entry{it->path(), it->path().filename().string(), std::nullopt};
    // statx can succeed without a birth time, so the returned mask decides whether stx_btime holds
    // anything; otherwise created stays empty.
    if (const auto info = statNoFollow(dirfd, entry.name, STATX_BTIME); info && (info->stx_mask & STATX_BTIME)) {
      entry.created = nanoseconds(info->stx_btime);
    }
    entries.push_back(std::move(entry));
  }
  ::close(dirfd);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Entries without a birth time count as INT64_MIN and come first; equal times fall back to the
    // name, which keeps the order the same from pass to pass.
    const auto ca = a.created.value_or(INT64_MIN);
    const auto cb = b.created.value_or(INT64_MIN);
    if (ca != cb) return ca < cb;
    return a.name < b.name;
  });
  return entries;
}

// The bytes of a regular file named `name` in `folder`, opened without following a link and
// checked on the open descriptor; nothing for anything else or anything too large.
std::optional<std::string> readRequest(const fs::path& path) {
  // O_NOFOLLOW makes the open fail on a link as the last part of the path, and O_NONBLOCK keeps
  // the open of a FIFO without a writer from hanging the pass before S_ISREG can turn it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &info) == 0 && S_ISREG(info.stx_mode) &&
      info.stx_size <= BrowserBridgeRequest::maximumBytes) {
    std::string bytes;
    // One byte more than allowed is asked for, so a file that grew after statx shows up as done ==
    // maximumBytes + 1 and is refused instead of being cut short.
    bytes.resize(BrowserBridgeRequest::maximumBytes + 1);
    std::size_t done = 0;
    bool failed = false;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (!failed && done <= BrowserBridgeRequest::maximumBytes) {
      bytes.resize(done);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

BrowserBridgeResponse answer(FavoritesStore& favorites, const fs::path& path, const Orvel::Bridge::UUID& id,
                             const std::function<void(const std::string&)>& openVideo) {
  // This reply serves unreadable, undecodable and mismatched requests alike, so process() can
  // still write an answer and delete the file instead of meeting it again on the next pass.
  BrowserBridgeResponse reply(id, false, std::string(kInvalid));
  const auto bytes = readRequest(path);
  if (!bytes) return reply;
  std::optional<BrowserBridgeRequest> request;
  try {
    request = BrowserBridgeRequest::decode(*bytes);
  } catch (const std::exception&) {
    return reply;
  }
  // The id inside the file must match the one from its name, because the reply file is named after
  // the latter.
  if (!(request->id == id)) return reply;
  if (request->action == "syncPlaylist") {
    if (!request->playlist) return reply;
    if (const auto count = favorites.syncBrowserPlaylist(*request->playlist)) {
      return BrowserBridgeResponse(id, true, "Playlist synced to Nimbrel.", *count);
    }
    return BrowserBridgeResponse(id, false,
                                 "Could not save this playlist. Check local data and disk space in Nimbrel.");
  }
  if (request->action == "openVideo") {
    if (!request->videoID) return reply;
    auto url = watchURL(*request->videoID);
    if (!url) return reply;
    // A start of 90 adds "&t=90"; a start below 1 adds nothing.
    if (request->startSeconds && *request->startSeconds >= 1) {
      *url += "&t=" + std::to_string(*request->startSeconds);
    }
    openVideo(*url);
    return BrowserBridgeResponse(id, true, "Opened in Nimbrel.");
  }
  return reply;
}

void pruneReplies(const fs::path& replies) {
  std::error_code error;
  fs::directory_iterator it(replies, error);
  if (error) return;
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(86'400);
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    if (it->path().extension() != ".json") continue;
    std::error_code timeError;
    const auto modified = fs::last_write_time(it->path(), timeError);
    // A file whose time cannot be read is kept, as is one exactly at the cutoff of 86'400 seconds.
    if (timeError || modified >= cutoff) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

void process(FavoritesStore& favorites, const fs::path& root,
             const std::function<void(const std::string& url)>& openVideo) {
  const fs::path inbox = root / "Inbox";
  const fs::path replies = root / "Replies";
  const auto entries = listInbox(inbox);
  if (!entries) return;
  const std::size_t taken = std::min(entries->size(), kEntriesPerPass);
  for (std::size_t i = 0; i < taken; ++i) {
    const Entry& entry = (*entries)[i];
    if (entry.path.extension() != ".json") continue;
    const auto id = Orvel::Bridge::UUID::parse(entry.path.stem().string());
    if (!id) continue;
    const fs::path replyPath = replies / (id->uuidString() + ".json");
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link under the reply's name counts
    // as a reply.
    if (fs::exists(fs::symlink_status(replyPath, error))) {
      fs::remove(entry.path, error);
      continue;
    }
    const auto reply = answer(favorites, entry.path, *id, openVideo);
    try {
      Files::create_folders(replies, 0700);
      Files::write_atomically(replyPath, reply.toJSON(), 0600);
    } catch (const std::exception&) {
      // Without a written reply the request stays in the inbox for a later pass.
      continue;
    }
    fs::remove(entry.path, error);
  }
  pruneReplies(replies);
}

}  // namespace Nimbrel::Library::BrowserExtensionInbox
