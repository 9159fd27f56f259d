/*
 * Turns request log entries into single-line JSON and back, and appends them to a file through a
 * POSIX descriptor. The writer and the parser must agree on the field names, since a line written
 * by record is later read by read_request_log, possibly in another process. The line break marks
 * an entry as complete: the writer adds it last, and the reader ignores text that has none after
 * it.
 */
#include "tests/support/fake_platform/request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lib/json/builder.hpp"
#include "lib/json/lookup.hpp"
#include "lib/json/parse.hpp"

namespace TestSupport {

std::string format_request_log_line(const RequestLogEntry& entry) {
  std::string line;
  Json::Builder json(line);
  {
    auto root = json.object();
    json.field("method", entry.method);
    json.field("host", entry.host);
    json.field("target", entry.target);
    json.field("path", entry.key.path);
    json.field("field", entry.key.field);
    json.field("value", entry.key.value);
    json.field("status", entry.status);
    json.field("cookie", entry.cookie);
    json.field("recording", entry.recording);
  }
  return line;
}

RequestLogEntry parse_request_log_line(std::string_view line) {
  try {
    boost::json::value document = Json::parse(line);
    RequestLogEntry entry;
    entry.method = Json::as_string(document, "method");
    entry.host = Json::as_string(document, "host");
    entry.target = Json::as_string(document, "target");
    entry.key.path = Json::as_string(document, "path");
    entry.key.field = Json::as_string(document, "field");
    entry.key.value = Json::as_string(document, "value");
    entry.status = static_cast<int>(Json::as_int64(document, "status"));
    // Cookie and recording are looked up first, so a line without them still parses and leaves
    // both empty.
    if (const boost::json::value* cookie = Json::find(document, "cookie")) entry.cookie = Json::as_string(*cookie);
    if (const boost::json::value* recording = Json::find(document, "recording"))
      entry.recording = Json::as_string(*recording);
    return entry;
  } catch (const std::exception& e) {
    throw std::runtime_error("bad request log line: " + std::string(e.what()));
  }
}

std::vector<RequestLogEntry> read_request_log(const std::filesystem::path& file) {
  std::vector<RequestLogEntry> entries;
  std::ifstream in(file, std::ios::binary);
  if (!in) return entries;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Each pass handles the text up to the next line break, so a tail without one is never parsed.
  // For "a\n\nb\nc" the lines a and b are parsed, the blank one is skipped and c is left out. One
  // malformed line makes the whole read throw.
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    if (end > start) entries.push_back(parse_request_log_line({text.data() + start, end - start}));
  }
  return entries;
}

std::string describe_key(const PlatformRequestKey& key) {
  if (key.field.empty()) return key.path;
  std::string value = key.value;
  // A pair is held as one value split by a line break: "a\nb" in field f is shown as f="a" + "b".
  if (std::size_t pair = value.find('\n'); pair != std::string::npos) {
    value.replace(pair, 1, "\" + \"");
  }
  return key.path + " " + key.field + "=\"" + value + "\"";
}

RequestLog::RequestLog(const std::filesystem::path& file) {
  // fd_ stays -1 here, which record and the destructor take as "no log".
  if (file.empty()) return;
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  }
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::record(const RequestLogEntry& entry) {
  if (fd_ < 0) return;
  std::string line = format_request_log_line(entry) + "\n";
  // The line goes out in one write on an O_APPEND file, so a reader in another process finds
  // whole lines, at most the last one still without its line break.
  std::size_t done = 0;
  // A short write goes on from the first unwritten byte, and an interrupted one is retried. Any
  // other failure ends the call without throwing.
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace TestSupport
