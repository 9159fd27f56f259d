/*
 * Answers GET and HEAD requests for regular files below one folder and passes other requests down
 * the chain. call() normalises the path, locate() finds the file in the cache or opens it, serve()
 * settles 304 and the choice of a ".gz" sibling, and send() writes the whole file or the ranges
 * asked for. A Found carries the file between them, as a cache entry, an open descriptor or both.
 * Entries are added but not replaced, and answers hold pointers to them across suspensions, so
 * cache_ must keep their addresses stable as it grows.
 */
#include "server/web/http/static_assets_handler.hpp"

#include "lib/percent/percent.hpp"
#include "server/base/web/iequals.hpp"
#include "server/web/http/byte_ranges.hpp"
#include "server/web/http/context.hpp"
#include "server/web/http/http_date_text.hpp"
#include "server/web/http/mime_types.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Pavona::Http {

namespace {

using Pavona::Core::Task;

constexpr std::string_view kCacheControl = "max-age=2629800";
// A ".gz" sibling may be older than its file by less than this, 10 ms: for a file modified at 100
// ms, a sibling from 95 ms is used and one from 85 ms is not.
constexpr std::int64_t kSiblingSlackNs = 10'000'000;
constexpr std::size_t kReadBlock = 256 * 1024;
// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one; both are turned away later as not regular.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr Percent::ByteSet kPathBytes = Percent::kUnreserved | Percent::ByteSet("/!$&'()*+,;=:@");
constexpr std::uint64_t kPreloadLimit = 64'000'000;
constexpr std::size_t kPreloadFiles = 10'000;
constexpr int kPreloadDepth = 16;

std::system_error file_error(std::string_view what, std::string_view path) {
  // Must be called before anything else can change errno. The braces evaluate left to right, so
  // errno is read before the strings are built.
  return {errno, std::generic_category(), std::string{what} + " " + std::string{path}};
}

// A path that may need resolving: "//", "." or ".." segments.
bool has_odd_segments(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string_view rest = path.substr(i + 1);
    // Dots count only as a whole segment: "/a/.." is odd, while "/.hidden" and "/..a" are ordinary
    // names.
    if (rest.starts_with('/') || rest == "." || rest.starts_with("./") || rest == ".." || rest.starts_with("../"))
      return true;
  }
  return false;
}

// `path` with "." and ".." segments resolved and empty ones dropped, never above "/"; a
// trailing slash stays.
std::string resolved(std::string_view path) {
  // "/a//b/../c/" keeps a, pushes and pops b, keeps c and gives "/a/c/"; "/.." gives "/". The
  // result starts with exactly one slash, so as a Location it cannot be read as "//host".
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (out.empty() || path.ends_with('/')) out += '/';
  return out;
}

// Opens `relative` inside the folder `dir`; a symbolic link may not lead out of it. -1 with
// errno set when it cannot be opened.
int open_beneath(int dir, const std::string& real_folder, const char* relative) {
  static bool have_openat2 = true;
  if (have_openat2) {
    open_how how{};
    how.flags = kOpenFlags;
    // RESOLVE_BENEATH makes the kernel refuse absolute links and ".." steps that leave dir, while
    // links that stay inside still work.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir, relative, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    have_openat2 = false;
  }
  // Kernels before 5.6: open, then ask where the descriptor leads.
  const int fd = ::openat(dir, relative, kOpenFlags);
  if (fd < 0) return -1;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  const std::string_view where{target, n > 0 ? static_cast<std::size_t>(n) : 0};
  // The slash after the prefix matters: with the folder "/srv/www", the target "/srv/www2/x" also
  // starts with it but has a "2" there. readlink adds no terminator, hence the view of n bytes.
  if (n <= 0 || !where.starts_with(real_folder) || where.size() == real_folder.size() ||
      where[real_folder.size()] != '/') {
    ::close(fd);
    // Set after close(), which may change errno, and to the value openat2 gives for a path leading
    // out, so that callers treat both ways alike.
    errno = EXDEV;
    return -1;
  }
  return fd;
}

bool is_absence(int error) {
  // These errors let the request pass on as if there were no file: EXDEV and ELOOP cover refused
  // or circular links, and ENXIO the open of a socket file. Others, such as EACCES, make locate()
  // throw.
  return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP || error == ENAMETOOLONG ||
         error == ENXIO;
}

bool is_descriptor_shortage(int error) { return error == EMFILE || error == ENFILE; }

// Whether `relative` inside `dir` names no regular file, asked without a descriptor of its own.
bool names_no_file(int dir, const char* relative) {
  struct stat info {};
  if (::fstatat(dir, relative, &info, 0) != 0) return is_absence(errno);
  return !S_ISREG(info.st_mode);
}

// Rounds down also before 1970, where plain division would round towards zero: -1 ns gives second
// -1, and so does exactly -1,000,000,000 ns.
std::int64_t seconds_of(std::int64_t ns) { return ns >= 0 ? ns / 1'000'000'000 : (ns + 1) / 1'000'000'000 - 1; }

std::string etag_of(std::int64_t modified_ns) { return "W/\"" + std::to_string(seconds_of(modified_ns)) + "\""; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view opaque_tag(std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; }

bool none_match(std::string_view header, std::string_view etag) {
  // Compares weakly, without the "W/": for the tag W/"5", the list "3", "5" matches at its second
  // item. Without a comma, substr(0, npos) takes the rest as the last item.
  while (true) {
    const std::size_t comma = header.find(',');
    const std::string_view tag = trimmed(header.substr(0, comma));
    if (tag == "*" || (!tag.empty() && opaque_tag(tag) == opaque_tag(etag))) return true;
    if (comma == std::string_view::npos) return false;
    header.remove_prefix(comma + 1);
  }
}

// Whether "gzip" is among the accepted codings, and not with a weight of zero.
bool accepts_gzip(std::string_view header) {
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    if (!Web::iequals(trimmed(item.substr(0, semicolon)), "gzip")) continue;
    if (semicolon == std::string_view::npos) return true;
    std::string_view params = trimmed(item.substr(semicolon + 1));
    // The first gzip item decides. A parameter other than q does not refuse it.
    if (!(params.starts_with("q=") || params.starts_with("Q="))) return true;
    params.remove_prefix(2);
    // A weight made up of zeros and dots alone is zero: "0.000" refuses gzip, "0.5" accepts it
    // because of the 5.
    return params.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

std::string decimal(std::uint64_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  return {digits, end};
}

// Reads `count` bytes at `offset` into `out`; a file that ended early throws.
void read_at(int fd, char* out, std::uint64_t count, std::uint64_t offset, std::string_view path) {
  while (count > 0) {
    // pread may return less than asked, so the loop goes on from where it stopped. A return of 0
    // has to throw, as count would otherwise stay above zero for good.
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw file_error("Cannot read", path);
    if (n == 0) throw std::runtime_error("File shorter than its size: " + std::string{path});
    out += n;
    count -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

// Writes `bytes` of a kept file to the response; a large body goes out a block at a time.
Task<void> write_out(Response& response, std::string_view bytes) {
  // A body of 600 KiB goes out as 256, 256 and 88 KiB, with a flush after the first two; the last
  // piece is left unflushed. The views point into a cache entry, which outlasts the answer.
  while (bytes.size() > kReadBlock && !response.closed()) {
    response.write_lasting(bytes.substr(0, kReadBlock));
    bytes.remove_prefix(kReadBlock);
    co_await response.flush();
  }
  if (!response.closed()) response.write_lasting(bytes);
}

// Writes `range` of the file `fd` to the response, a block at a time.
Task<void> copy_out(Response& response, int fd, ByteRange range, std::string_view path) {
  std::string block(static_cast<std::size_t>(std::min<std::uint64_t>(range.size(), kReadBlock)), '\0');
  std::uint64_t offset = range.first;
  std::uint64_t left = range.size();
  while (left > 0 && !response.closed()) {
    const std::uint64_t count = std::min<std::uint64_t>(left, block.size());
    read_at(fd, block.data(), count, offset, path);
    // Plain write() instead of write_lasting(), as the next round overwrites the block and it is
    // gone when this coroutine ends.
    response.write(std::string_view{block.data(), static_cast<std::size_t>(count)});
    offset += count;
    left -= count;
    if (left > 0) co_await response.flush();
  }
}

}  // namespace

// After a successful locate(), either cached or fd is set; take_in() may add cached to an open fd,
// and then the memory copy is what gets sent. Not copyable, as two owners would close the same
// descriptor.
struct StaticAssetsHandler::Found {
  CachedFile* cached = nullptr;
  int fd = -1;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool counted = false;  // its size is in the cache total

  Found() = default;
  Found(const Found&) = delete;
  Found& operator=(const Found&) = delete;
  ~Found() {
    if (fd >= 0) ::close(fd);
  }
};

StaticAssetsHandler::StaticAssetsHandler(std::string_view folder)
    : folder_(std::filesystem::absolute(std::filesystem::path{folder}).lexically_normal()) {
  while (folder_.size() > 1 && folder_.ends_with('/')) folder_.pop_back();
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return;
  if (char* real = ::realpath(folder_.c_str(), nullptr)) {
    // Links are resolved here because open_beneath() compares this with the /proc path of a
    // descriptor, which has its links resolved too.
    real_folder_ = real;
    std::free(real);
  }
}

StaticAssetsHandler::~StaticAssetsHandler() {
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

bool StaticAssetsHandler::locate(std::string_view path, Found& found) {
  // A kept file is answered from memory, so a later change to it on disk is not seen.
  if (const auto it = cache_.find(path); it != cache_.end()) {
    found.cached = &it->second;
    found.size = it->second.size;
    found.modified_ns = it->second.modified_ns;
    return true;
  }
  if (folder_fd_ < 0 || path.size() < 2) return false;
  // Without the leading slash, as RESOLVE_BENEATH refuses absolute paths. The path must therefore
  // begin with "/".
  const std::string relative{path.substr(1)};
  found.fd = open_beneath(folder_fd_, real_folder_, relative.c_str());
  if (found.fd < 0) {
    const int error = errno;
    if (is_absence(error)) return false;
    // Out of descriptors, a path that names no file still passes on: most requests are not
    // for files, and they need no descriptor of this handler.
    if (is_descriptor_shortage(error) && names_no_file(folder_fd_, relative.c_str())) return false;
    // names_no_file() may have changed errno, which file_error() reads.
    errno = error;
    throw file_error("Cannot open", path);
  }
  struct stat info {};
  if (::fstat(found.fd, &info) != 0) throw file_error("Cannot read the status of", path);
  // Closed at once instead of by the destructor: call() keeps this Found alive while the rest of
  // the chain answers, and the descriptor would stay taken for that long.
  if (!S_ISREG(info.st_mode)) {
    ::close(found.fd);
    found.fd = -1;
    return false;
  }
  found.size = static_cast<std::uint64_t>(info.st_size);
  found.modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
  return true;
}

void StaticAssetsHandler::preload() {
  if (folder_fd_ < 0 || real_folder_.empty()) return;
  namespace fs = std::filesystem;
  const fs::path root{real_folder_};
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  bool complete = !ec;
  std::uint64_t loaded = 0;
  std::size_t files = 0;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    // Entries of the folder itself have depth 0, so a directory at depth 15 is not entered.
    if (it->is_directory(kind_ec) && it.depth() + 1 >= kPreloadDepth) {
      it.disable_recursion_pending();
      complete = false;
    }
    if (!it->is_regular_file(kind_ec)) continue;
    if (++files > kPreloadFiles) {
      complete = false;
      break;
    }
    const std::string path = "/" + it->path().lexically_relative(root).generic_string();
    try {
      Found file;
      if (!locate(path, file) || file.cached) continue;
      // loaded stays within the limit, so the subtraction cannot wrap. A file too big for what is
      // left is skipped, and smaller ones after it may still fit.
      if (file.size > kPreloadLimit - loaded) {
        complete = false;
        continue;
      }
      // Preloading keeps to its own limit and not to kCacheLimit, but its bytes count in
      // cache_total_ and leave less room for take_in().
      count_in(file);
      keep(path, file);
      loaded += file.size;
    } catch (const std::exception&) {
      // Served from disk, as far as it can be, when asked for.
      complete = false;
    }
  }
  if (ec) complete = false;
  // Each kept file knows its fresh ".gz" sibling; with the whole folder read, one that has
  // none kept has none at all.
  for (auto& [path, entry] : cache_) {
    if (entry.sibling || entry.without_sibling) continue;
    const auto sibling = cache_.find(path + ".gz");
    if (sibling != cache_.end() && entry.modified_ns - sibling->second.modified_ns < kSiblingSlackNs) {
      entry.sibling = &sibling->second;
    } else if (complete) {
      // With neither sibling nor without_sibling set, the question is open and serve() looks for
      // the sibling itself.
      entry.without_sibling = true;
    }
  }
}

void StaticAssetsHandler::count_in(Found& file) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Stops at the maximum instead of wrapping, as a small total after an overflow would open the
  // cache again.
  cache_total_ = file.size > kMax - cache_total_ ? kMax : cache_total_ + file.size;
  file.counted = true;
}

void StaticAssetsHandler::take_in(std::string_view path, Found& file) {
  // The size is counted even when the file does not fit. With a limit of 100 and a total of 60, a
  // file of 50 is not kept but raises the total to 110, and from then on nothing more is kept.
  const bool fits = cache_total_ <= kCacheLimit && file.size <= kCacheLimit - cache_total_;
  count_in(file);
  if (fits) file.cached = &keep(path, file);
}

StaticAssetsHandler::CachedFile& StaticAssetsHandler::keep(std::string_view path, Found& file) {
  CachedFile entry;
  entry.content.resize(static_cast<std::size_t>(file.size));
  // Throws before the entry is inserted if the file has shrunk, so no partly read file enters the
  // cache.
  read_at(file.fd, entry.content.data(), file.size, 0, path);
  entry.size = file.size;
  entry.modified_ns = file.modified_ns;
  entry.etag = etag_of(file.modified_ns);
  entry.last_modified = format_http_date(seconds_of(file.modified_ns));
  // An entry is never replaced: an answer still being written may be reading from it.
  return cache_.try_emplace(std::string{path}, std::move(entry)).first->second;
}

Task<void> StaticAssetsHandler::call(Context& ctx) {
  Request& request = ctx.request();
  if (request.method() != "GET" && request.method() != "HEAD") {
    co_await call_next(ctx);
    co_return;
  }
  Response& response = ctx.response();
  const std::string_view raw = request.path();
  std::string decoded_text;
  std::string_view path = raw;
  if (raw.find('%') != std::string_view::npos) {
    decoded_text = Percent::decode(raw);
    path = decoded_text;
  }
  // The file calls take C strings, which would end at the NUL and name a different file.
  if (path.find('\0') != std::string_view::npos) {
    response.set_status(400);
    co_return;
  }
  // Checked after decoding, so "/a/%2e%2e/b" counts as "/a/../b" and is redirected to "/b",
  // whether or not such a file exists.
  if (has_odd_segments(path)) {
    std::string location = Percent::encode(resolved(path), kPathBytes);
    if (request.target().find('?') != std::string::npos) {
      location += '?';
      location += request.query_string();
    }
    response.set_status(302);
    response.set_header("Location", location);
    co_return;
  }

  Found file;
  if (!locate(path, file)) {
    co_await call_next(ctx);
    co_return;
  }
  co_await serve(ctx, path, file);
}

Task<void> StaticAssetsHandler::serve(Context& ctx, std::string_view path, Found& file) {
  Request& request = ctx.request();
  Response& response = ctx.response();
  const Web::Headers& headers = request.headers();

  if (file.cached) {
    response.set_trusted_header("Etag", file.cached->etag);
    response.set_trusted_header("Last-Modified", file.cached->last_modified);
  } else {
    response.set_trusted_header("Etag", etag_of(file.modified_ns));
    response.set_trusted_header("Last-Modified", format_http_date(seconds_of(file.modified_ns)));
  }
  response.set_trusted_header("Cache-Control", kCacheControl);

  bool fresh = false;
  // If-None-Match takes precedence: when it is present, If-Modified-Since is ignored even if no
  // tag matched. The Etag must already be set on the response, as it is read back from there.
  if (const auto tags = headers.get("If-None-Match")) {
    fresh = none_match(*tags, *response.header("Etag"));
  } else if (const auto since = headers.get("If-Modified-Since")) {
    // Modified no later than a second after the date, compared in whole seconds and the
    // nanoseconds left over, as the date's nanoseconds would not fit beyond the year 2262.
    if (const auto date = parse_http_date(*since)) {
      // For a date of second 100, a file from 100.9 s or exactly 101 s is fresh, and one a
      // nanosecond past 101 s is not.
      const std::int64_t seconds = seconds_of(file.modified_ns);
      const bool whole = file.modified_ns - seconds * 1'000'000'000 == 0;
      fresh = seconds < *date + 1 || (seconds == *date + 1 && whole);
    }
  }
  if (fresh) {
    response.set_status(304);
    co_return;
  }

  // Read once the answer is known to need the bytes, and kept when it fits, also when its
  // sibling is what goes out: a kept file answers later requests without touching the disk.
  if (!file.cached) take_in(path, file);

  // Taken from the path asked for, so a compressed sibling goes out with the type of the original.
  const std::string_view type = mime_type(path);
  const auto encodings = headers.get("Accept-Encoding");
  if (encodings && !(file.cached && file.cached->without_sibling) && accepts_gzip(*encodings)) {
    if (file.cached && file.cached->sibling) {
      Found sibling;
      sibling.cached = file.cached->sibling;
      sibling.size = sibling.cached->size;
      response.set_trusted_header("Content-Encoding", "gzip");
      response.set_trusted_header("Vary", "Accept-Encoding");
      // The path may be empty, as send() needs it only to read a file that is not in memory.
      co_await send(ctx, type, {}, sibling);
      co_return;
    }
    const std::string sibling_path = std::string{path} + ".gz";
    Found sibling;
    if (locate(sibling_path, sibling) && file.modified_ns - sibling.modified_ns < kSiblingSlackNs) {
      response.set_trusted_header("Content-Encoding", "gzip");
      response.set_trusted_header("Vary", "Accept-Encoding");
      co_await send(ctx, type, sibling_path, sibling);
      // Set after send(), which is where the sibling may get its cache entry. If it was not kept,
      // this stays null and the next request looks again.
      if (file.cached) file.cached->sibling = sibling.cached;
      co_return;
    }
    co_await send(ctx, type, path, file);
    // Also reached when the sibling is too old; later requests for this kept file then skip the
    // search.
    if (file.cached) file.cached->without_sibling = true;
    co_return;
  }
  co_await send(ctx, type, path, file);
}

Task<void> StaticAssetsHandler::send(Context& ctx, std::string_view type, std::string_view path, Found& source) {
  Request& request = ctx.request();
  Response& response = ctx.response();
  const std::uint64_t size = source.size;
  const auto range_header = request.headers().get("Range");
  RangeAnswer answer;
  if (range_header) answer = answer_range(*range_header, size);
  if (answer.kind == RangeAnswer::Kind::Invalid) {
    response.set_status(400);
    co_return;
  }
  if (answer.kind == RangeAnswer::Kind::Unsatisfiable) {
    response.set_status(416);
    response.set_header("Content-Range", "bytes */" + decimal(size));
    co_return;
  }
  response.set_content_type(type);
  if (range_header && size == 0) co_return;

  // Meant for a sibling: the requested file itself was already counted or kept in serve().
  if (!source.cached && !source.counted) take_in(path, source);
  const bool head = request.method() == "HEAD";
  const CachedFile* memory = source.cached;

  if (answer.kind != RangeAnswer::Kind::Partial) {
    response.set_trusted_header("Accept-Ranges", "bytes");
    response.set_trusted_header("Content-Length", decimal(size));
    // A HEAD answer is written as well (the HEAD handler counts and drops it): a compressor
    // on the way changes the length, and HEAD must announce what GET sends.
    if (size == 0) co_return;
    if (memory) {
      co_await write_out(response, memory->content);
    } else {
      // Both ends of a range are included, and size is not zero here, so size - 1 cannot wrap.
      co_await copy_out(response, source.fd, ByteRange{0, size - 1}, path);
    }
    co_return;
  }

  response.set_status(206);
  if (answer.ranges.size() == 1) {
    const ByteRange range = answer.ranges.front();
    response.set_header("Content-Range", content_range(range, size));
    response.set_header("Content-Length", decimal(range.size()));
    // Unlike for the whole file, HEAD stops here with the length of the range already announced.
    if (head) co_return;
    if (memory) {
      co_await write_out(response, std::string_view{memory->content}.substr(range.first, range.size()));
    } else {
      co_await copy_out(response, source.fd, range, path);
    }
    co_return;
  }
  const Multipart multipart(type, size);
  response.set_content_type(multipart.content_type());
  // Announced before any part is written, so it must match exactly what the loop and the closing
  // boundary write.
  response.set_header("Content-Length", decimal(multipart.length(answer.ranges)));
  if (head) co_return;
  for (const ByteRange& range : answer.ranges) {
    // The client may have gone during a flush of the part before, so closed() is asked again
    // around each part.
    if (response.closed()) co_return;
    response.write(multipart.part_head(range));
    if (memory) {
      co_await write_out(response, std::string_view{memory->content}.substr(range.first, range.size()));
    } else {
      co_await copy_out(response, source.fd, range, path);
    }
    if (response.closed()) co_return;
    response.write(Multipart::part_end());
  }
  if (!response.closed()) response.write(multipart.end());
}

}  // namespace Pavona::Http
