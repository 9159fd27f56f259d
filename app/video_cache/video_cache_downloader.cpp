/*
 * Downloads media files over HTTP into a local file, blocking the calling thread until it is done.
 * With a known size, download fetches ranges one after another straight into the destination;
 * otherwise downloadSingleResponse reads one whole answer into a temporary file and renames it.
 * Both run their attempts through withRetries, where send gets the answer's head and readBody
 * stores its body under limits of size, time and disk space. Failure and TransferError lead to
 * another attempt or source, while cancellation and local file errors end the download at once.
 */
#include "app/video_cache/video_cache_downloader.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/platform/url.hpp"
#include "app/platform/url_components.hpp"
#include "app/routing/video_stream_proxy.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace Nimbrel {

struct VideoCacheSession::Impl {
  Platform::GObjectPtr<SoupSession> session;
};

VideoCacheSession::VideoCacheSession() : VideoCacheSession(Options{}) {}

// The options are set through a C variadic call, which converts nothing: the timeout has to be
// cast to the guint that the property expects, and nullptr ends the list.
VideoCacheSession::VideoCacheSession(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  // No cookie jar and no cache are added to the session; "timeout" bounds every blocking read
  // and write, so a host that stops sending fails the request after that long.
  impl_->session = Platform::GObjectPtr<SoupSession>(soup_session_new_with_options(
      "max-conns-per-host", 4, "timeout", static_cast<guint>(options_.idleTimeout.count()), "idle-timeout", 60,
      "user-agent", "Nimbrel", nullptr));
}

// Requests still under way are cancelled before the session's reference is dropped.
VideoCacheSession::~VideoCacheSession() { soup_session_abort(impl_->session.get()); }

namespace VideoCacheDownloader {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 20;
constexpr std::size_t kReadBytes = 64 * 1024;

// Reads errno, so it has to come directly after the call that failed.
[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string("Video cache: ") + what + " " + path.string());
}

// A file descriptor that closes itself.
class FileHandle {
 public:
  // Takes ownership of the descriptor. A negative one from a failed open is accepted and not
  // closed, so callers test get() before using it.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// pwrite may store less than asked, so the loop goes on with the rest: after 40000 of 65536 bytes,
// 25536 remain, to be written 40000 further on. Positions are explicit and the descriptor's own
// offset plays no part, which lets a retry write over the same place.
void writeAll(int fd, const char* data, std::size_t size, std::int64_t at, const std::filesystem::path& path) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, at);
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno("cannot write", path);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
    at += written;
  }
}

// Refuses to start writing `bytes` more when the disk would keep less than the reserve.
void checkFreeSpace(const std::filesystem::path& file, std::int64_t bytes, std::int64_t reserve) {
  struct statvfs stats {};
  // A bare file name has no parent path, and statvfs needs a folder to look at.
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (::statvfs(folder.c_str(), &stats) != 0) throwErrno("cannot read the free space of", folder);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The long double
  // keeps the product and the sum below from overflowing.
  const auto available = static_cast<long double>(stats.f_bavail) * static_cast<long double>(stats.f_frsize);
  if (available < static_cast<long double>(bytes) + static_cast<long double>(reserve))
    throw std::system_error(ENOSPC, std::generic_category(),
                            "Video cache: not enough free space in " + folder.string());
}

[[noreturn]] void throwTransfer(const GError* error, const Platform::Cancellation& cancellation,
                                const std::string& url) {
  // A cancelled request also ends with an error, so this check comes first; otherwise it would be
  // reported as a transfer error and tried again.
  cancellation.check();
  const std::string message = "Video cache: " + url + ": " + (error ? error->message : "no answer");
  // Without a GError there is no domain to look at, so this has to precede the tests below.
  if (!error) throw TransferError(TransferError::Kind::other, message);
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_TIMED_OUT: throw Failure(Failure::Kind::networkTimeout, message);
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: throw TransferError(TransferError::Kind::cannotConnectToHost, message);
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT: throw TransferError(TransferError::Kind::connectionLost, message);
      default: break;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) throw TransferError(TransferError::Kind::cannotFindHost, message);
  if (error->domain == G_TLS_ERROR) throw TransferError(TransferError::Kind::secureConnectionFailed, message);
  // A head that breaks off or cannot be read means the connection went away under it.
  if (error->domain == SOUP_SESSION_ERROR && error->code == SOUP_SESSION_ERROR_PARSING)
    throw TransferError(TransferError::Kind::connectionLost, message);
  throw TransferError(TransferError::Kind::other, message);
}

// One request sent, its head received, its body still to read.
struct Exchange {
  Platform::GObjectPtr<SoupMessage> message;
  Platform::GObjectPtr<GInputStream> stream;
  unsigned status = 0;
  // The address that answered (after the redirects that were followed), before connectTo.
  std::string finalURL;
  // Set once by send before its first request, so the time spent on redirects counts towards the
  // request timeout that readBody applies.
  Clock::time_point started;

  Exchange() = default;
  Exchange(Exchange&&) = default;
  Exchange& operator=(Exchange&&) = default;
  // Closes the answer on every way out, including when the body was refused or left unread after
  // the limit.
  ~Exchange() {
    if (stream) g_input_stream_close(stream.get(), nullptr, nullptr);
  }

  std::optional<std::string> header(const char* name) const {
    // libsoup keeps ownership of the returned text, so it is copied; null means the header is
    // absent.
    const char* value = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
};

Exchange send(const VideoCacheSession& session, const std::string& url, const std::optional<std::string>& range,
              const Platform::Cancellation& cancellation) {
  // Decided once from the first address. Media addresses have their redirects followed by the loop
  // below, while for others libsoup follows them itself and the loop ends in its first round.
  const bool direct = VideoStreamProxy::isAllowedGoogleVideoURL(url);
  std::string current = url;
  Exchange exchange;
  exchange.started = Clock::now();
  for (int redirects = 0;; ++redirects) {
    cancellation.check();
    // connectTo changes only where the request goes. The host rule, the resolving of redirects and
    // the error texts keep using the address before it.
    const std::string address = session.options().connectTo ? session.options().connectTo(current) : current;
    exchange.message = Platform::GObjectPtr<SoupMessage>(soup_message_new("GET", address.c_str()));
    if (!exchange.message) throw TransferError(TransferError::Kind::other, "Video cache: not an address: " + address);
    // Redirects of a media host are followed here, each checked against the media host rule.
    if (direct) soup_message_add_flags(exchange.message.get(), SOUP_MESSAGE_NO_REDIRECT);
    if (range)
      soup_message_headers_replace(soup_message_get_request_headers(exchange.message.get()), "Range", range->c_str());
    Platform::GErrorOwner error;
    exchange.stream = Platform::GObjectPtr<GInputStream>(
        soup_session_send(session.impl().session.get(), exchange.message.get(), cancellation.native(), error.out()));
    if (!exchange.stream) throwTransfer(error.get(), cancellation, current);
    exchange.status = soup_message_get_status(exchange.message.get());
    exchange.finalURL = current;
    if (!direct) {
      char* answered = g_uri_to_string(soup_message_get_uri(exchange.message.get()));
      // With connectTo set, the message holds the replaced address, which must not appear as the
      // final one, so the requested address stays.
      if (!session.options().connectTo) exchange.finalURL = answered;
      g_free(answered);
      return exchange;
    }
    const std::optional<std::string> location = exchange.header("Location");
    // The count starts at 0, so 20 redirects are followed and the answer to the 21st request is
    // returned whatever its status.
    if (!SOUP_STATUS_IS_REDIRECTION(exchange.status) || !location || redirects >= kMaxRedirects) return exchange;
    // Location may be relative, so it is resolved against the address that was just asked.
    const auto base = Platform::Url::parse(current);
    const auto next = base ? Platform::UrlComponents::resolve(*location, base->components()) : std::nullopt;
    // A redirect away from the media hosts is refused: the answer stays the redirect itself,
    // which validation turns into a status failure.
    if (!next || !VideoStreamProxy::isAllowedGoogleVideoURL(next->string())) return exchange;
    g_input_stream_close(exchange.stream.get(), nullptr, nullptr);
    exchange.stream = Platform::GObjectPtr<GInputStream>();
    current = next->string();
  }
}

// Reads the body into `fd` from `at` on; at most `limit` bytes are accepted, and reading stops
// at limit + 1 so that a longer body is seen without reading it all. Gives the count read.
std::int64_t readBody(Exchange& exchange, int fd, std::int64_t at, std::int64_t limit, const VideoCacheSession& session,
                      const Platform::Cancellation& cancellation, const std::string& url,
                      const std::filesystem::path& path) {
  const VideoCacheSession::Options& options = session.options();
  std::vector<char> buffer(kReadBytes);
  std::int64_t count = 0;
  // Each read is bounded by the session's idle timeout; the progress over that same time is
  // measured here.
  Clock::time_point windowStart = Clock::now();
  std::int64_t windowBytes = 0;
  for (;;) {
    // Measured from the start of send and tested before each read, so a read already blocking may
    // still run on until the session's own timeout.
    if (Clock::now() - exchange.started > options.requestTimeout)
      throw Failure(Failure::Kind::networkTimeout, "Video cache: " + url + ": the answer took too long");
    Platform::GErrorOwner error;
    const gssize read =
        g_input_stream_read(exchange.stream.get(), buffer.data(), buffer.size(), cancellation.native(), error.out());
    if (read < 0) throwTransfer(error.get(), cancellation, url);
    // The end of the body may come before the limit; whether the count is enough is left to the
    // caller.
    if (read == 0) return count;
    // With a limit of 100, 90 bytes stored and 64 read, min(64, 101 - 90) keeps 11. The count
    // becomes 101, which tells the caller that the body is too long.
    const std::int64_t keep = std::min<std::int64_t>(read, limit + 1 - count);
    // A body of unknown length could otherwise fill the disk.
    checkFreeSpace(path, keep, options.reserveBytes);
    writeAll(fd, buffer.data(), static_cast<std::size_t>(keep), at + count, path);
    count += keep;
    if (count > limit) return count;
    windowBytes += read;
    // A host that sends a few bytes now and then never trips the timeout of a single read. Each
    // window of at least the idle timeout must therefore bring the minimum number of bytes, and
    // then a new window starts from zero.
    if (Clock::now() - windowStart >= options.idleTimeout) {
      if (windowBytes < options.minimumIdleProgressBytes)
        throw Failure(Failure::Kind::networkTimeout, "Video cache: " + url + ": the answer trickles");
      windowStart = Clock::now();
      windowBytes = 0;
    }
  }
}

// The retry rule shared by both ways of downloading: for each source from `first` on, attempts
// with the waits of `delays` between them (only the first two when another source follows),
// no retry after 403, 404 or 410; the last error when every source was given up.
template <class Attempt>
auto withRetries(const std::vector<std::string>& sources, std::size_t& first, const RetryDelays& delays,
                 const Platform::Cancellation& cancellation, Attempt attempt) {
  // Gives the final rethrow something to throw when there is no source to try.
  std::exception_ptr last =
      std::make_exception_ptr(Failure(Failure::Kind::invalidResponse, "Video cache: no source to download from"));
  for (std::size_t index = first; index < sources.size(); ++index) {
    const bool hasFallback = index + 1 < sources.size();
    // With the default five delays, a source that has a successor gets 2 waits and so 3 attempts,
    // while the last one gets 5 waits and 6 attempts.
    const std::size_t waits = hasFallback && delays.size() > 2 ? 2 : delays.size();
    for (std::size_t number = 0; number <= waits; ++number) {
      bool giveUp = false;
      try {
        auto result = attempt(index);
        // Remembers the source that worked, so the next range starts with it. The index only moves
        // forward: a source once given up is not tried again for later ranges.
        first = index;
        return result;
      } catch (const Platform::CancelledError&) {
        // Must come before any retry, since a cancelled download may not start another attempt.
        throw;
      } catch (const Failure& failure) {
        last = std::current_exception();
        giveUp = failure.kind() == Failure::Kind::httpStatus &&
                 (failure.status() == 403 || failure.status() == 404 || failure.status() == 410);
      } catch (const TransferError&) {
        last = std::current_exception();
      }
      if (giveUp || number >= waits) break;
      const auto until = Clock::now() + delays[number];
      // Sleeps in slices of at most 20 ms, so that a cancellation is noticed soon even in a wait
      // of 12 seconds.
      while (Clock::now() < until) {
        cancellation.check();
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
      }
      cancellation.check();
    }
    if (index + 1 < sources.size()) first = index + 1;
  }
  std::rethrow_exception(last);
}

}  // namespace

const RetryDelays& defaultRetryDelays() {
  using std::chrono::seconds;
  // Five waits make up to six attempts, with 1 + 2 + 4 + 8 + 12 = 27 seconds of waiting in all.
  static const RetryDelays delays{seconds(1), seconds(2), seconds(4), seconds(8), seconds(12)};
  return delays;
}

// A missing path or anything but a regular file gives the emptyFile failure, while a regular file
// whose size cannot be read gives a filesystem_error.
std::int64_t fileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status))
    throw Failure(Failure::Kind::emptyFile, "Video cache: no file to measure at " + path.string());
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw std::filesystem::filesystem_error("Video cache: size", path, error);
  return static_cast<std::int64_t>(size);
}

void downloadSingleResponse(const DownloadJob& job, const VideoCacheSession& session,
                            const Platform::Cancellation& cancellation) {
  std::size_t first = 0;
  // Lies beside the destination, so the rename stays within one folder and the destination is not
  // touched until the whole body has arrived.
  const std::filesystem::path temporary = job.destination.string() + ".download";
  const std::int64_t limit = job.maximumBytes.value_or(kMaxMediaBytes);
  withRetries(job.sources, first, job.retryDelays, cancellation, [&](std::size_t index) {
    cancellation.check();
    const std::string& url = job.sources[index];
    Exchange exchange = send(session, url, std::nullopt, cancellation);
    if (exchange.status < 200 || exchange.status > 299)
      throw Failure(Failure::Kind::httpStatus, "Video cache: " + url + " answered " + std::to_string(exchange.status),
                    static_cast<int>(exchange.status));
    // A declared length over the limit is refused before any byte is read.
    const goffset declared =
        soup_message_headers_get_content_length(soup_message_get_response_headers(exchange.message.get()));
    // A missing Content-Length is reported as 0 and passes here; such a body is bounded by
    // readBody.
    if (declared > limit)
      throw Failure(Failure::Kind::invalidResponse,
                    "Video cache: " + url + " is larger than " + std::to_string(limit) + " bytes");
    std::int64_t count = 0;
    {
      // O_TRUNC makes each attempt start from an empty file, and the enclosing block closes it
      // before it is renamed or removed.
      const FileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (file.get() < 0) throwErrno("cannot create", temporary);
      try {
        checkFreeSpace(temporary, std::max<std::int64_t>(declared, 0), session.options().reserveBytes);
        count = readBody(exchange, file.get(), 0, limit, session, cancellation, url, temporary);
      } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
      }
    }
    std::error_code ignored;
    if (count < 1) {
      std::filesystem::remove(temporary, ignored);
      throw Failure(Failure::Kind::emptyFile, "Video cache: " + url + " answered no bytes");
    }
    // Reached when the length was not declared: readBody stops one byte past the limit.
    if (count > limit) {
      std::filesystem::remove(temporary, ignored);
      throw Failure(Failure::Kind::invalidResponse,
                    "Video cache: " + url + " is larger than " + std::to_string(limit) + " bytes");
    }
    std::error_code error;
    std::filesystem::rename(temporary, job.destination, error);
    // This exception is not one that withRetries handles, so a failed rename ends the download
    // without another transfer.
    if (error) {
      std::filesystem::remove(temporary, ignored);
      throw std::filesystem::filesystem_error("Video cache: cannot place the download", job.destination, error);
    }
    // withRetries keeps the attempt's result in a variable, so the attempt has to return some
    // value.
    return true;
  });
}

void download(const DownloadJob& job, const VideoCacheSession& session, const Platform::Cancellation& cancellation) {
  if (job.sources.empty()) throw Failure(Failure::Kind::invalidResponse, "Video cache: no source to download from");
  // Ranges can be planned and checked only against a known size.
  if (!job.expectedByteCount || *job.expectedByteCount < 1) return downloadSingleResponse(job, session, cancellation);
  const std::int64_t expected = *job.expectedByteCount;
  if (expected > kMaxMediaBytes)
    throw Failure(Failure::Kind::invalidResponse,
                  "Video cache: a stream of " + std::to_string(expected) + " bytes is too large");
  // At least 1, so that each range holds a byte and the loop advances.
  const std::int64_t segment = std::max<std::int64_t>(job.segmentByteCount, 1);

  const FileHandle file(::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (file.get() < 0) throwErrno("cannot create", job.destination);
  try {
    // Both live across the ranges: the source in use, and for each source the address its
    // redirects led to.
    std::size_t activeSource = 0;
    std::vector<std::optional<std::string>> resolved(job.sources.size());
    std::int64_t offset = 0;
    while (offset < expected) {
      cancellation.check();
      // The end of a range is inclusive. With 2500 bytes expected and segments of 1000, full
      // answers give 0-999, 1000-1999 and 2000-2499.
      const std::int64_t last = std::min(offset + segment, expected) - 1;
      checkFreeSpace(job.destination, last - offset + 1, session.options().reserveBytes);
      const std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(last);
      const std::int64_t received =
          withRetries(job.sources, activeSource, job.retryDelays, cancellation, [&](std::size_t index) {
            const std::string url = resolved[index].value_or(job.sources[index]);
            try {
              Exchange exchange = send(session, url, range, cancellation);
              std::int64_t count = 0;
              // Only the first range may be answered by the whole file: the count then equals the
              // expected size and the loop ends. A 200 at a later offset falls through to the
              // status failure.
              if (exchange.status == 200 && offset == 0) {
                // A host that ignores ranges: acceptable when it sends exactly the whole file.
                count = readBody(exchange, file.get(), 0, expected, session, cancellation, url, job.destination);
                if (count != expected)
                  throw Failure(Failure::Kind::httpStatus,
                                "Video cache: " + url + " answered 200 with " + std::to_string(count) + " bytes", 200);
              } else if (exchange.status == 206) {
                const auto answered = contentRange(exchange.header("Content-Range"));
                // The answer has to start exactly at the offset and name the expected total, but
                // it may end before the requested last byte.
                if (!answered || answered->start != offset || answered->end > last || answered->total != expected)
                  throw Failure(Failure::Kind::invalidResponse,
                                "Video cache: " + url + " answered " + range + " with \"" +
                                    exchange.header("Content-Range").value_or("") + "\"");
                const std::int64_t length = answered->end - answered->start + 1;
                count = readBody(exchange, file.get(), offset, length, session, cancellation, url, job.destination);
                // A shorter body is accepted and the next range continues after it: 400 bytes from
                // offset 0 make the next request start at 400. An empty one is refused because the
                // loop would not advance.
                if (count < 1 || count > length)
                  throw Failure(Failure::Kind::invalidResponse, "Video cache: " + url + " answered " + range +
                                                                    " with " + std::to_string(count) + " bytes");
              } else {
                throw Failure(Failure::Kind::httpStatus,
                              "Video cache: " + url + " answered " + std::to_string(exchange.status),
                              static_cast<int>(exchange.status));
              }
              // Later ranges then go straight to the address that answered, without repeating the
              // redirects.
              if (VideoStreamProxy::isAllowedGoogleVideoURL(url) && exchange.finalURL != url &&
                  VideoStreamProxy::isAllowedGoogleVideoURL(exchange.finalURL))
                resolved[index] = exchange.finalURL;
              return count;
            } catch (...) {
              // Nothing of a failed answer stays in the file, and a working address found through a
              // redirect is forgotten.
              resolved[index].reset();
              // Cuts the file back to the bytes of the completed ranges, so a shorter answer on
              // the next attempt leaves no stale tail. If this fails, its error replaces the
              // original one and ends the retries.
              if (::ftruncate(file.get(), offset) != 0) throwErrno("cannot truncate", job.destination);
              throw;
            }
          });
      offset += received;
      // Reports the running total, not the size of the last range, and only once that range has
      // been accepted.
      if (job.onBytesWritten) job.onBytesWritten(offset);
    }
    // Compares the file on disk with the expected size, independently of the counts added up
    // above.
    if (fileSize(job.destination) != expected)
      throw Failure(Failure::Kind::invalidResponse, "Video cache: the downloaded file has the wrong size");
  } catch (...) {
    // The destination was written directly, so any failure, cancellation included, removes it and
    // no partial file passes for a finished one. An error while removing is ignored to keep the
    // original exception.
    std::error_code ignored;
    std::filesystem::remove(job.destination, ignored);
    throw;
  }
}

}  // namespace VideoCacheDownloader

}  // namespace Nimbrel
