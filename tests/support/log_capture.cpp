/*
 * Swaps a recording logger in for the process's own while a LogCapture lives. The recorder keeps
 * level lines, plain lines and the levels asked about in separate stores, and the accessors read
 * those stores directly.
 */
#include "tests/support/log_capture.hpp"

namespace TestSupport {

class LogCapture::Recorder final : public Pavona::Core::Logger {
 public:
  explicit Recorder(LogLevel lowest) : lowest_(lowest) {}

  bool enabled(LogLevel level) const override {
    // Noted before the comparison, so refused levels are kept too; asked_ is mutable because this
    // query is const.
    asked_.push_back(level);
    return lowest_ <= level;
  }
  void write(LogLevel level, std::string_view line) override { lines_.push_back({level, std::string(line)}); }
  void write_plain(std::string_view line) override {
    plain_.append(line);
    plain_.push_back('\n');
  }

  LogLevel lowest_;
  mutable std::vector<LogLevel> asked_;
  std::vector<Line> lines_;
  std::string plain_;
};

LogCapture::LogCapture(LogLevel lowest) : recorder_(std::make_shared<Recorder>(lowest)) {
  Pavona::Core::install_logger(recorder_);
}

LogCapture::~LogCapture() { Pavona::Core::install_logger(nullptr); }

const std::vector<LogCapture::Line>& LogCapture::lines() const { return recorder_->lines_; }

// Copies the texts, so the result survives clear(), which empties what lines() refers to.
std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const Line& line : recorder_->lines_) out.push_back(line.text);
  return out;
}

const std::string& LogCapture::plain() const { return recorder_->plain_; }

const std::vector<LogCapture::LogLevel>& LogCapture::asked() const { return recorder_->asked_; }

void LogCapture::clear() {
  recorder_->lines_.clear();
  recorder_->plain_.clear();
  recorder_->asked_.clear();
}

}  // namespace TestSupport
