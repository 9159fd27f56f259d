/*
 * Builds log lines piece by piece into an output that only needs append(), so the same templates
 * fill the batch's line buffer or a plain string. write() and call() check the level, then give
 * emit() a formatting lambda; emit() chooses the sink or the batch and opens and ends the line
 * around it. A request's target passes through append_resource on the way, which masks secret
 * values and may cut the query. The cached time text and the line being built are members without
 * a lock, so lines must come from one thread, and one line must be ended before the next is begun.
 */
#include "server/web/helpers/log_handler.hpp"

#include "server/web/http/context.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

namespace Pavona {

namespace {

using Core::LogLevel;

struct Tag {
  std::string_view text;
  std::string_view color;
};

// The default branch serves Info and also a value outside the enumeration, so a line has a tag in
// either case. The colour is only switched on here; whoever ends the line appends kReset.
Tag tag_of(LogLevel severity) {
  switch (severity) {
    case LogLevel::Trace: return {"[trace]", "\x1b[36m"};
    case LogLevel::Debug: return {"[debug]", "\x1b[32m"};
    case LogLevel::Warn: return {"[warn]", "\x1b[33m"};
    case LogLevel::Error: return {"[error]", "\x1b[31m"};
    default: return {"[info]", "\x1b[97m"};
  }
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kWebhookPrefix = "/feed/webhook/";
constexpr std::string_view kHidden = "***";

// Folds ASCII only and ignores the locale; bytes of a multi-byte UTF-8 character pass unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `word` (lower case) in any letter case.
bool contains_any_case(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  // The bound keeps text[i + j] inside the text: a 6-letter word in 8 bytes is tried at offsets 0,
  // 1 and 2.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < word.size() && lower_ascii(text[i + j]) == word[j]) ++j;
    if (j == word.size()) return true;
  }
  return false;
}

// Only `text` is folded, so `lower` must already be in lower case or nothing with a capital in it
// would match.
bool iequals_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower_ascii(text[i]) != lower[i]) return false;
  return true;
}

// A parameter whose value opens an account: an API token, a session id.
bool is_secret_name(std::string_view name) { return iequals_lower(name, "token") || iequals_lower(name, "session"); }

// Appends a raw query with the value of every "token" and "session" parameter replaced.
template <class Out>
void append_hidden_tokens(Out& out, std::string_view query) {
  // Walks the query item by item without decoding or copying it: "a=1&Token=xyz&b" comes out as
  // "a=1&Token=***&b". The name keeps its letter case, and an item without "=" is copied whole.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && is_secret_name(item.substr(0, eq))) {
      out.append(item.substr(0, eq + 1));
      out.append(kHidden);
    } else {
      out.append(item);
    }
    // The last item has no "&" after it. A query that ends in "&" takes one more turn with an
    // empty item, so the "&" is kept in the output.
    if (amp == std::string_view::npos) break;
    out.append(std::string_view("&"));
    query.remove_prefix(amp + 1);
  }
}

template <class Out>
void append_path(Out& out, std::string_view path) {
  // A target such as "?a=1" has an empty path and is logged as "/?a=1".
  if (path.empty()) {
    out.append(std::string_view("/"));
    return;
  }
  // The bare prefix has no token after it, so it is logged unchanged rather than with a "***" that
  // hides nothing.
  if (!path.starts_with(kWebhookPrefix) || path.size() == kWebhookPrefix.size()) {
    out.append(path);
    return;
  }
  const std::string_view rest = path.substr(kWebhookPrefix.size());
  const auto slash = rest.find('/');
  out.append(kWebhookPrefix);
  out.append(kHidden);
  if (slash != std::string_view::npos) out.append(rest.substr(slash));
}

template <class Out>
void append_resource(Out& out, std::string_view target, LogLevel level) {
  const auto question = target.find('?');
  append_path(out, target.substr(0, question));
  // The words are looked for in the whole target, path included, and as plain substrings:
  // "/search?page=2" is logged as "/search", and "/a?seq=1" as "/a" because "seq=" contains "q=".
  // The path is already written by now, so returning drops just the query.
  if (level > LogLevel::Debug && (contains_any_case(target, "search") || contains_any_case(target, "q="))) return;
  if (question == std::string_view::npos) return;
  out.append(std::string_view("?"));
  append_hidden_tokens(out, target.substr(question + 1));
}

// Two decimals in the shortest form that keeps a digit after the point.
std::size_t write_two_decimals(double value, char* out, std::size_t size) {
  const double rounded = std::round(value * 100.0) / 100.0;
  // Two bytes are held back for the ".0" that may be added below. Rounding first means the
  // shortest form has at most two decimals: 12.3 stays "12.3", and 512 gives "512", which becomes
  // "512.0".
  auto [end, ec] = std::to_chars(out, out + size - 2, rounded, std::chars_format::fixed);
  if (ec != std::errc{}) return 0;
  if (std::find(out, end, '.') == end) {
    *end++ = '.';
    *end++ = '0';
  }
  return static_cast<std::size_t>(end - out);
}

// The unit is chosen before rounding: 1,500,000 ns gives "1.5ms" and 250,000 ns "250.0µs", while
// 999,999 ns is still below 1 ms and rounds to "1000.0µs".
std::size_t write_elapsed(std::chrono::nanoseconds elapsed, char* out, std::size_t size) {
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  const bool whole_ms = ms >= 1.0;
  const std::string_view unit = whole_ms ? "ms" : "µs";
  // Room for the unit is set aside by its size in bytes, not characters, since "µ" takes more than
  // one byte. If the number did not fit, n would be 0 and the unit alone would be written.
  std::size_t n = write_two_decimals(whole_ms ? ms : ms * 1000.0, out, size - unit.size());
  std::memcpy(out + n, unit.data(), unit.size());
  return n + unit.size();
}

// `value` must be 0 to 99; 7 gives "07". A larger value would yield a character that is not a
// digit.
void two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// Appends to a std::string the way LineBatch::append does.
struct TextOut {
  // A reference, so the string must outlive this object.
  std::string& text;
  void append(std::string_view piece) { text.append(piece); }
};

}  // namespace

// Plain lines join the batch only when both outputs are standard output; otherwise the queue would
// send them to the wrong place. Constructing batch_ also starts its writer thread.
LogHandler::LogHandler(std::FILE* output, LogLevel level, bool color, int lines_fd, std::size_t batch_capacity)
    : output_(output),
      level_(level),
      color_(color),
      plain_in_batch_(output == stdout && lines_fd == STDOUT_FILENO),
      batch_(lines_fd, batch_capacity) {}

bool LogHandler::colors_from_environment() {
  if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  if (term && std::string_view(term) == "dumb") return false;
  const char* no_color = std::getenv("NO_COLOR");
  return !no_color || *no_color == '\0';
}

// The view points into time_text_, which a later second overwrites, so callers append it at once
// and do not keep it. cached_second_ starts at -1, which makes the first call fill the buffer.
std::string_view LogHandler::time_text() {
  const std::time_t now = std::time(nullptr);
  if (now != cached_second_) {
    write_utc_time_text(now, time_text_);
    cached_second_ = now;
  }
  return {time_text_, kUtcTimeTextSize};
}

// Leaves the colour on for the rest of the line; a caller must append kReset as its last piece
// when color_ is set.
template <class Out>
void LogHandler::begin_line(Out& out, LogLevel severity) {
  const Tag tag = tag_of(severity);
  if (color_) out.append(tag.color);
  out.append(time_text());
  out.append(std::string_view(" "));
  out.append(tag.text);
  out.append(std::string_view(" "));
}

template <class Out>
void LogHandler::format_line(Out& out, LogLevel severity, std::string_view message) {
  begin_line(out, severity);
  out.append(message);
  if (color_) out.append(kReset);
}

template <class Out>
void LogHandler::format_request_line(Out& out, Http::Context& ctx, int status_code, std::chrono::nanoseconds elapsed) {
  const auto& request = ctx.request();
  // An int takes at most 11 characters, sign included, so this conversion cannot run out of room
  // and its error code needs no check.
  char status[16];
  const auto status_end = std::to_chars(status, status + sizeof status, status_code).ptr;
  char elapsed_chars[48];
  const std::size_t elapsed_size = write_elapsed(elapsed, elapsed_chars, sizeof elapsed_chars);

  begin_line(out, LogLevel::Info);
  out.append(std::string_view(status, static_cast<std::size_t>(status_end - status)));
  out.append(std::string_view(" "));
  out.append(std::string_view(request.method()));
  out.append(std::string_view(" "));
  // Passes the configured level, not the Info severity of this line: the query of a search is
  // shown only while the logger runs at Debug or Trace.
  append_resource(out, request.target(), level_);
  out.append(std::string_view(" "));
  out.append(std::string_view(elapsed_chars, elapsed_size));
  if (color_) out.append(kReset);
}

void LogHandler::report_drops() {
  // Waits until at least half the queue is free, so the warning does not compete for the last
  // bytes and get dropped itself. With a capacity of 1,048,576 bytes, at most 524,288 may be
  // pending.
  if (batch_.pending() > batch_.capacity() / 2) return;
  // Taking the count resets it, so each drop is reported once. This happens before the level
  // check: drops taken while warnings are off are not reported later, though dropped_lines() still
  // includes them.
  const std::uint64_t dropped = batch_.take_dropped();
  if (dropped == 0 || !enabled(LogLevel::Warn)) return;
  char count[24];
  const auto end = std::to_chars(count, count + sizeof count, dropped).ptr;
  // The batch's begin_line clears the shared line buffer; the logger's own, next, writes time and
  // tag into it. This whole line must therefore be ended before the caller starts its own.
  batch_.begin_line();
  begin_line(batch_, LogLevel::Warn);
  batch_.append(std::string_view("Log output fell behind: "));
  batch_.append(std::string_view(count, static_cast<std::size_t>(end - count)));
  batch_.append(std::string_view(" lines dropped"));
  if (color_) batch_.append(kReset);
  batch_.end_line();
}

// `format` must accept either output type, which is why callers pass generic lambdas. The sink
// path allocates a string and skips the drop report, as nothing goes through the queue.
template <class Format>
void LogHandler::emit(const Format& format) {
  if (sink_) {
    std::string text;
    TextOut out{text};
    format(out);
    sink_(text);
    return;
  }
  report_drops();
  batch_.begin_line();
  format(batch_);
  batch_.end_line();
}

void LogHandler::write(LogLevel severity, std::string_view message) {
  // Checked before anything is formatted, so a disabled message costs just this comparison.
  if (!enabled(severity)) return;
  emit([&](auto& out) { format_line(out, severity, message); });
}

void LogHandler::write_plain(std::string_view text) {
  // Standard output is the batch's: the line goes after the level and request lines before it,
  // without ever holding the loop.
  if (plain_in_batch_ && !sink_) {
    report_drops();
    batch_.begin_line();
    batch_.append(text);
    batch_.end_line();
    return;
  }
  // Also taken for standard output while a test sink is set. This write can block the caller, and
  // the flush makes the line visible at once instead of leaving it in the stdio buffer.
  std::fwrite(text.data(), 1, text.size(), output_);
  std::fputc('\n', output_);
  std::fflush(output_);
}

void LogHandler::finish(std::chrono::milliseconds limit) { batch_.finish(limit); }

Core::Task<void> LogHandler::call(Http::Context& ctx) {
  // A steady clock, so setting the system time during a request cannot distort its duration.
  const auto start = std::chrono::steady_clock::now();
  std::exception_ptr escaped;
  try {
    co_await call_next(ctx);
  } catch (...) {
    // Held rather than handled, so that success and failure share the logging below; the exception
    // goes on to the outer handler afterwards.
    escaped = std::current_exception();
  }
  if (enabled(LogLevel::Info)) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A failure that escapes the chain is answered by the framework with its generic server
    // error, unless the answer had begun.
    const Http::Response& response = ctx.response();
    // If the headers were already sent, the client has seen the response's own status, so that one
    // is logged even though an exception escaped.
    const int status = escaped && !response.headers_sent() ? 500 : response.status();
    emit([&](auto& out) { format_request_line(out, ctx, status, elapsed); });
  }
  if (escaped) std::rethrow_exception(escaped);
}

std::string loggable_resource(std::string_view target, Core::LogLevel level) {
  std::string out;
  TextOut text{out};
  append_resource(text, target, level);
  return out;
}

std::string elapsed_text(std::chrono::nanoseconds elapsed) {
  char buffer[48];
  return std::string(buffer, write_elapsed(elapsed, buffer, sizeof buffer));
}

// Writes exactly kUtcTimeTextSize bytes and no terminating zero; 0 gives "1970-01-01 00:00:00
// UTC".
void write_utc_time_text(std::int64_t unix_seconds, char* out) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions here and at the month.
  const int year = tm.tm_year + 1900;
  out[0] = static_cast<char>('0' + year / 1000 % 10);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  two_digits(out + 2, year % 100);
  out[4] = '-';
  two_digits(out + 5, tm.tm_mon + 1);
  out[7] = '-';
  two_digits(out + 8, tm.tm_mday);
  out[10] = ' ';
  two_digits(out + 11, tm.tm_hour);
  out[13] = ':';
  two_digits(out + 14, tm.tm_min);
  out[16] = ':';
  two_digits(out + 17, tm.tm_sec);
  std::memcpy(out + 19, " UTC", 4);
}

std::string utc_time_text(std::int64_t unix_seconds) {
  // Without a terminating zero in the buffer, the string must be made with an explicit length.
  char buffer[kUtcTimeTextSize];
  write_utc_time_text(unix_seconds, buffer);
  return std::string(buffer, kUtcTimeTextSize);
}

}  // namespace Pavona
