#pragma once
// Serves the regular files of one folder (the server's assets: style sheets, scripts, fonts,
// images) to GET and HEAD requests, and keeps the files it reads in memory.
//
// - Other methods, paths that name no regular file in the folder (nothing, a directory, a
//   pipe), and paths that reach outside it through a symbolic link pass to the next handler.
// - The path is percent-decoded; a NUL byte in it is answered 400. A path with "." or ".."
//   segments or repeated slashes is answered 302 with the resolved path (never above the
//   folder) and the query kept.
// - Every file answer carries "Etag" (W/"<modification time in seconds>"), "Last-Modified"
//   and "Cache-Control: max-age=2629800". A matching "If-None-Match" (or "*"), or without
//   that header an "If-Modified-Since" no earlier than the modification time less a second,
//   is answered 304 without a body.
// - To a client that accepts gzip, a ".gz" sibling that is not older than its file by 10 ms
//   or more is served in its place, with "Content-Encoding: gzip" and the file's own type.
// - "Range" is answered with 206 (one range, or multipart/byteranges for several), 416 or
//   400 (see byte_ranges.hpp).
// - A file read from disk is kept in memory when the sizes of all files read so far, its own
//   included, stay within kCacheLimit; the decision is made from its size before reading, and
//   once the limit is passed no further file is kept. A kept file is served from memory until
//   the process ends, whatever happens to it on disk.
// - preload() keeps the whole folder from the start, so that its files are served without a
//   descriptor even when the process has none left.
//
// A file that cannot be read for another reason than its absence throws std::system_error;
// when the process or the system is out of descriptors, its code is EMFILE or ENFILE, and a
// path that names no regular file still passes to the next handler.
// The handler serves one thread's requests: its cache takes no lock.
#include "server/web/http/handler.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Pavona::Http {

class StaticAssetsHandler : public Handler {
 public:
  struct CachedFile {
    std::string content;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970-01-01 UTC
    std::string etag;
    std::string last_modified;
    bool without_sibling = false;   // no fresh ".gz" sibling was found beside it
    CachedFile* sibling = nullptr;  // its fresh ".gz" sibling, once that is kept too
  };

  static constexpr std::uint64_t kCacheLimit = 5'000'000;

  // Serves `folder`, made absolute against the working directory. A folder that cannot be
  // opened serves nothing: every request passes on.
  explicit StaticAssetsHandler(std::string_view folder = "assets");
  ~StaticAssetsHandler() override;
  StaticAssetsHandler(const StaticAssetsHandler&) = delete;
  StaticAssetsHandler& operator=(const StaticAssetsHandler&) = delete;

  Pavona::Core::Task<void> call(Context& ctx) override;

  // Reads every regular file of the folder (and its subfolders, 16 deep) into memory, whatever
  // kCacheLimit says, up to 64 MB and 10,000 files in all, and links each file to its fresh
  // ".gz" sibling. A file that cannot be read is left to be served from disk. Blocks while it
  // reads: for the start-up, before the server listens.
  void preload();

  const std::string& folder() const { return folder_; }

 private:
  struct Found;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  bool locate(std::string_view path, Found& found);
  Pavona::Core::Task<void> serve(Context& ctx, std::string_view path, Found& file);
  // `path` names `source` when it is not kept yet.
  Pavona::Core::Task<void> send(Context& ctx, std::string_view type, std::string_view path, Found& source);
  // Counts a file read from disk in the cache total and keeps it when it fits.
  void take_in(std::string_view path, Found& file);
  void count_in(Found& file);
  CachedFile& keep(std::string_view path, Found& file);

  std::string folder_;
  std::string real_folder_;
  int folder_fd_ = -1;
  std::unordered_map<std::string, CachedFile, Hash, std::equal_to<>> cache_;
  std::uint64_t cache_total_ = 0;
};

}  // namespace Pavona::Http
