/*
 * Formats log lines and logs requests with their duration. call lets the rest of the chain finish,
 * then joins status, method, resource and elapsed time into one message, to which write adds the
 * time, the tag and the colour. The resource comes from loggable_resource, which masks tokens, so
 * other code that logs a request target needs to go through it too.
 */
#include "server/helpers/log_handler.hpp"

#include "server/http/context.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace Pavona {

namespace {

using Core::LogLevel;

struct Tag {
  std::string_view text;
  std::string_view color;
};

Tag tag_of(LogLevel severity) {
  switch (severity) {
    case LogLevel::Trace: return {"[trace]", "\x1b[36m"};
    case LogLevel::Debug: return {"[debug]", "\x1b[32m"};
    case LogLevel::Warn: return {"[warn]", "\x1b[33m"};
    case LogLevel::Error: return {"[error]", "\x1b[31m"};
    // Info and any value without a case of its own share this tag.
    default: return {"[info]", "\x1b[97m"};
  }
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kWebhookPrefix = "/feed/webhook/";
constexpr std::string_view kHidden = "***";

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so the characters are taken as
  // unsigned char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Replaces the value of every "token" parameter of a raw query.
std::string hide_tokens(std::string_view query) {
  std::string out;
  while (true) {
    // In the last item amp is npos and substr takes all that is left. The name keeps its spelling:
    // "v=1&Token=abc&x" becomes "v=1&Token=***&x".
    const auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && lower(item.substr(0, eq)) == "token") {
      out.append(item.substr(0, eq + 1)).append(kHidden);
    } else {
      out.append(item);
    }
    if (amp == std::string_view::npos) break;
    out.push_back('&');
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string hide_webhook_token(std::string_view path) {
  if (!path.starts_with(kWebhookPrefix) || path.size() == kWebhookPrefix.size())
    return std::string(path);
  std::string_view rest = path.substr(kWebhookPrefix.size());
  const auto slash = rest.find('/');
  std::string out(kWebhookPrefix);
  out.append(kHidden);
  if (slash != std::string_view::npos) out.append(rest.substr(slash));
  return out;
}

std::string two_decimals(double value) {
  const double rounded = std::round(value * 100.0) / 100.0;
  char buffer[64];
  // Without a precision to_chars writes the shortest form, so 12.3456 gives "12.35" and 512 gives
  // "512", which then gets ".0". The largest 64-bit nanosecond count is about 9.2e12 ms, well
  // within the buffer.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

LogHandler::LogHandler(std::FILE* output, LogLevel level, bool color)
    : output_(output), level_(level), color_(color) {}

bool LogHandler::colors_from_environment() {
  if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  const char* no_color = std::getenv("NO_COLOR");
  return !no_color || *no_color == '\0';
}

void LogHandler::write(LogLevel severity, std::string_view message) {
  if (!enabled(severity)) return;
  const Tag tag = tag_of(severity);
  std::string text;
  // The additions take at most 42 bytes: 23 for the time, 2 spaces, 7 for the tag, 9 for the
  // colour codes and 1 for the line feed.
  text.reserve(message.size() + 48);
  if (color_) text.append(tag.color);
  text.append(utc_time_text(std::time(nullptr))).append(" ").append(tag.text).append(" ");
  text.append(message);
  if (color_) text.append(kReset);
  // The sink gets the line without a line feed; only standard output needs one.
  if (sink_) {
    sink_(text);
    return;
  }
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void LogHandler::write_plain(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), output_);
  std::fputc('\n', output_);
  std::fflush(output_);
}

Core::Task<void> LogHandler::call(Http::Context& ctx) {
  const auto start = std::chrono::steady_clock::now();
  // An exception from the chain passes straight through here, and then no request line is logged.
  co_await call_next(ctx);
  if (!enabled(LogLevel::Info)) co_return;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto& request = ctx.request();
  std::string message = std::to_string(ctx.response().status());
  message.append(" ").append(request.method()).append(" ");
  message.append(loggable_resource(request.target(), level_)).append(" ");
  message.append(elapsed_text(elapsed));
  write(LogLevel::Info, message);
}

std::string loggable_resource(std::string_view target, Core::LogLevel level) {
  const auto question = target.find('?');
  std::string path = hide_webhook_token(target.substr(0, question));
  // g++ 12 at -O3 reports a false overlap in the inlined std::string copy below.
  #pragma GCC diagnostic push
  #pragma GCC diagnostic ignored "-Wrestrict"
  if (path.empty()) path = "/";
  #pragma GCC diagnostic pop
  // The search covers the whole target, not just parameter names, so "/watch?seq=1" contains "q="
  // and is also cut to "/watch".
  if (level > Core::LogLevel::Debug) {
    const std::string lowered = lower(target);
    if (lowered.find("search") != std::string::npos || lowered.find("q=") != std::string::npos)
      return path;
  }
  // At Debug and below the query stays, with tokens masked: "/search?q=cats&token=abc" becomes
  // "/search?q=cats&token=***".
  if (question == std::string_view::npos) return path;
  return path + "?" + hide_tokens(target.substr(question + 1));
}

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  // The unit is chosen before rounding, so 999,999 ns prints as "1000.0µs", not as "1.0ms".
  if (ms >= 1.0) return two_decimals(ms) + "ms";
  return two_decimals(ms * 1000.0) + "µs";
}

std::string utc_time_text(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[40];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return std::string(buffer, n);
}

}  // namespace Pavona
