#pragma once
// Takes the log seam's place for the length of a test: records every line that reaches it
// and every level it is asked about, then puts the default back.
#include "server/base/core/log.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class LogCapture {
 public:
  using LogLevel = Pavona::Core::LogLevel;

  struct Line {
    LogLevel level;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  // Wants the lines of `lowest` and above.
  explicit LogCapture(LogLevel lowest = LogLevel::All);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The level lines that reached it, wanted or not, in the order they came.
  const std::vector<Line>& lines() const;
  // Their texts alone.
  std::vector<std::string> texts() const;
  // The plain lines, each followed by a line feed.
  const std::string& plain() const;
  // The levels the seam asked about before formatting a line.
  const std::vector<LogLevel>& asked() const;
  // Forgets everything recorded so far.
  void clear();

 private:
  class Recorder;
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace TestSupport
