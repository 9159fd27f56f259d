#pragma once
// Fixes the clock of the date readers and records the trace and debug lines of the platform
// readers, for the length of a test.
#include "server/text/clock.hpp"
#include "server/text/diagnostics.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// 2024-03-31 12:34:56 UTC: the end of a long month, to show calendar arithmetic.
inline const Pavona::Time kFixedNow =
    Pavona::Time(std::chrono::sys_days(std::chrono::year(2024) / std::chrono::March / 31)) +
    std::chrono::hours(12) + std::chrono::minutes(34) + std::chrono::seconds(56);

class FixedClock {
 public:
  explicit FixedClock(Pavona::Time now = kFixedNow) {
    Pavona::set_clock([now] { return now; });
  }
  ~FixedClock() { Pavona::set_clock({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

class DiagnosticCapture {
 public:
  struct Line {
    Pavona::DiagnosticLevel level;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  DiagnosticCapture() {
    Pavona::set_diagnostic_log({{}, [this](Pavona::DiagnosticLevel level, std::string_view text) {
                                  lines_.push_back({level, std::string(text)});
                                }});
  }
  ~DiagnosticCapture() { Pavona::set_diagnostic_log({}); }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Line& line : lines_) out.push_back(line.text);
    return out;
  }

 private:
  std::vector<Line> lines_;
};

}  // namespace TestSupport
