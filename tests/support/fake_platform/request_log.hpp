#pragma once
// The fake platform's request log: one line per request it answered, a JSON object such as
//
//   {"method":"POST","host":"www.youtube.com","target":"/youtubei/v1/next?prettyPrint=false",
//    "path":"/youtubei/v1/next","field":"videoId","value":"dQw4w9WgXcQ","status":200,
//    "cookie":"","recording":"video-x/08.json.gz"}
//
// where path, field and value are the key of the request and "recording" names the case and
// file of the recording that answered it ("" when none did). Tests read it to count what a
// server under test asked of the platform.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/platform_fixtures.hpp"

namespace TestSupport {

struct RequestLogEntry {
  std::string method;
  std::string host;  // the Host header without its port, "" when none was sent
  std::string target;
  PlatformRequestKey key;
  int status = 0;
  std::string cookie;     // the request's Cookie header, "" when it sent none
  std::string recording;  // "<case>/<file>" of the answering recording, "" for none

  bool operator==(const RequestLogEntry&) const = default;
};

// The line of an entry, without the line break.
std::string format_request_log_line(const RequestLogEntry& entry);
// Throws std::runtime_error for a line that is not in the form above.
RequestLogEntry parse_request_log_line(std::string_view line);
// The complete lines of a log file (a line still being written is left out); no entries when
// the file does not exist.
std::vector<RequestLogEntry> read_request_log(const std::filesystem::path& file);

// A key as people read it: `videoId="abc"` (the two values of a pair joined by " + "), or the
// path alone for a key without a field.
std::string describe_key(const PlatformRequestKey& key);

class RequestLog {
 public:
  // Appends to `file`, created when missing; an empty path keeps no log. Throws
  // std::runtime_error when the file cannot be opened.
  explicit RequestLog(const std::filesystem::path& file);
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Writes the entry's line at once, so a reader in another process sees it immediately.
  void record(const RequestLogEntry& entry);

 private:
  int fd_ = -1;
};

}  // namespace TestSupport
