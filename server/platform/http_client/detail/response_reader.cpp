/*
 * Parses HTTP/1.x answers out of one buffer whose unread bytes lie between begin_ and end_. fill()
 * appends bytes from the stream; the line and body functions move begin_ forward and hand out
 * views instead of copies, so a view must be used up before the next fill(). read_head() copies
 * the status line and fields out, then choose_framing() sets state_, which drives read_body_some()
 * until Done. An answer's body can only be read after its head, which also resets the body
 * counters.
 */
#include "server/platform/http_client/detail/response_reader.hpp"

#include "server/platform/http_client/errors.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace Pavona::HttpClient::detail {

namespace {

constexpr std::size_t kBufferSize = std::size_t{32} * 1024;
constexpr std::size_t kMaxHead = std::size_t{64} * 1024;
constexpr std::size_t kMaxLine = std::size_t{8} * 1024;
constexpr std::size_t kMaxTrailer = std::size_t{16} * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls f with each trimmed element of a comma-separated list.
template <class F>
void for_each_element(std::string_view list, F f) {
  // Runs f at least once: an empty list gives one empty element, and "5," gives "5" and then an
  // empty one, which parse_content_length() refuses.
  while (true) {
    auto comma = list.find(',');
    f(trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

bool has_token(const Web::Headers& headers, std::string_view name, std::string_view token) {
  bool found = false;
  for (const auto& field : headers) {
    if (!Web::iequals(field.name, name)) continue;
    for_each_element(field.value, [&](std::string_view e) { found = found || Web::iequals(e, token); });
  }
  return found;
}

// Merges repeated fields and comma lists into one value: "5, 5" gives 5, while "5, 6" throws
// because the body's end would be ambiguous. Signs, trailing characters and numbers over 64 bits
// throw too; without the field the result is nullopt.
std::optional<std::uint64_t> parse_content_length(const Web::Headers& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& field : headers) {
    if (!Web::iequals(field.name, "Content-Length")) continue;
    for_each_element(field.value, [&](std::string_view e) {
      std::uint64_t value = 0;
      auto [end, error] = std::from_chars(e.data(), e.data() + e.size(), value);
      if (e.empty() || error != std::errc{} || end != e.data() + e.size() || (length && *length != value))
        throw ProtocolError("Invalid Content-Length: " + field.value);
      length = value;
    });
  }
  return length;
}

}  // namespace

void ResponseReader::reset() {
  begin_ = end_ = 0;
  state_ = State::Done;
  keep_alive_ = false;
}

// Makes room, then reads once; false means the stream ended. `limit` caps growth: a head may
// double the buffer from 32 to 64 KiB, while body reads pass the current capacity and so never
// enlarge it.
Pavona::Core::Task<bool> ResponseReader::fill(Stream& stream, std::size_t limit) {
  if (!buffer_) {
    buffer_ = std::make_unique<char[]>(kBufferSize);
    capacity_ = kBufferSize;
  }
  if (begin_ == end_) begin_ = end_ = 0;
  // A read into zero free bytes would return 0 and look like the end of the stream, so a full
  // buffer is first compacted, or grown when the unread bytes already start at its front.
  if (end_ == capacity_) {
    if (begin_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    } else {
      std::size_t grown = std::min(capacity_ * 2, std::max(limit, capacity_));
      if (grown == capacity_) throw ProtocolError("HTTP response line too long");
      auto bigger = std::make_unique<char[]>(grown);
      std::memcpy(bigger.get(), buffer_.get(), end_);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
  }
  std::size_t n = co_await stream.read_some(buffer_.get() + end_, capacity_ - end_);
  end_ += n;
  if (n > 0) received_ = true;
  co_return n > 0;
}

// Returns nullopt and consumes nothing while the line is incomplete. A bare line feed ends a line
// too, and one carriage return before it is dropped: "OK\r\n" moves begin_ by 4 and returns "OK".
std::optional<std::string_view> ResponseReader::take_line() {
  const char* start = buffer_.get() + begin_;
  const void* newline = begin_ == end_ ? nullptr : std::memchr(start, '\n', end_ - begin_);
  if (!newline) return std::nullopt;
  auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - start);
  begin_ += length + 1;
  if (length > 0 && start[length - 1] == '\r') --length;
  return std::string_view(start, length);
}

std::string_view ResponseReader::take(std::size_t n) {
  std::string_view piece(buffer_.get() + begin_, n);
  begin_ += n;
  spend(n);
  return piece;
}

void ResponseReader::spend(std::size_t n) {
  wire_used_ += n;
  if (wire_used_ > wire_limit_)
    throw BodyTooLarge("Body exceeds " + std::to_string(wire_limit_) + " bytes on the wire");
}

Pavona::Core::Task<void> ResponseReader::read_head(Stream& stream, bool no_body) {
  // Counted outside the loop so that interim answers share one 64 KiB budget with the final head;
  // otherwise a peer could send them without end.
  std::size_t head_size = 0;
  while (true) {
    headers_.clear();
    reason_.clear();
    bool have_status = false;
    while (true) {
      std::optional<std::string_view> line = buffer_ ? take_line() : std::nullopt;
      if (!line) {
        if (buffered() > kMaxHead) throw ProtocolError("HTTP response head too large");
        bool more = co_await fill(stream, kMaxHead);
        if (more) continue;
        if (!have_status) throw ProtocolError("Unexpected end of http request");
        throw ProtocolError("Unexpected end of http response");
      }
      head_size += line->size() + 2;
      if (head_size > kMaxHead) throw ProtocolError("HTTP response head too large");
      if (!have_status) {
        if (line->empty()) continue;  // stray line breaks before an answer are tolerated
        parse_status(*line);
        have_status = true;
      } else if (line->empty()) {
        break;
      } else {
        parse_field(*line);
      }
    }
    // 101 is final although it is below 200: the connection then leaves HTTP, so no further head
    // follows.
    if (status_ >= 200 || status_ == 101) break;
  }
  choose_framing(no_body);
}

// "HTTP/1.1 200 OK" splits into version, code 200 and reason "OK". The reason may be missing and
// then stays empty, because read_head() cleared it.
void ResponseReader::parse_status(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) throw ProtocolError("Invalid HTTP response");
  std::string_view version = line.substr(0, space);
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) throw ProtocolError("Invalid HTTP response");
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    throw ProtocolError("Unsupported HTTP version: " + std::string(version));
  space = rest.find(' ');
  std::string_view code = rest.substr(0, space);
  int value = 0;
  auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  if (error != std::errc{} || end != code.data() + code.size() || value < 100 || value > 999)
    throw ProtocolError("Invalid HTTP status code: " + std::string(code));
  version_.assign(version);
  status_ = value;
  if (space != std::string_view::npos) reason_.assign(rest.substr(space + 1));
}

// Needs a non-empty line for front(); read_head() has already taken an empty one as the end of the
// head. A line starting with a blank would continue the previous field and is refused.
void ResponseReader::parse_field(std::string_view line) {
  auto colon = line.find(':');
  if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos)
    throw ProtocolError("Invalid HTTP header line");
  try {
    headers_.add(line.substr(0, colon), trim(line.substr(colon + 1)));
  } catch (const RequestError& e) {
    throw ProtocolError(std::string("Invalid HTTP header: ") + e.what());
  }
}

// Decides where the body ends, in order of precedence: answers without a body, Transfer-Encoding,
// Content-Length, then the peer's close. A Content-Length beside Transfer-Encoding is therefore
// ignored, and content_length() stays empty.
void ResponseReader::choose_framing(bool no_body) {
  const bool http11 = version_ == "HTTP/1.1";
  keep_alive_ = http11 ? !has_token(headers_, "Connection", "close") : has_token(headers_, "Connection", "keep-alive");
  content_length_ = std::nullopt;
  wire_used_ = 0;
  wire_limit_ = std::numeric_limits<std::uint64_t>::max();
  trailer_size_ = 0;
  if (no_body || status_ < 200 || status_ == 204 || status_ == 304) {
    state_ = State::Done;
    if (status_ == 101) keep_alive_ = false;
    return;
  }
  if (auto coding = headers_.joined("Transfer-Encoding")) {
    // Only the last coding frames the body: "gzip, chunked" is read as chunks, and the gzip layer
    // stays in the pieces handed out.
    std::string_view last = *coding;
    if (auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
    if (Web::iequals(trim(last), "chunked")) {
      state_ = State::ChunkSize;
      return;
    }
    state_ = State::UntilClose;
    keep_alive_ = false;
    return;
  }
  content_length_ = parse_content_length(headers_);
  if (content_length_) {
    remaining_ = *content_length_;
    // A zero length must end here, as waiting for data would block on bytes that never come.
    state_ = remaining_ == 0 ? State::Done : State::Length;
    return;
  }
  state_ = State::UntilClose;
  keep_alive_ = false;
}

// Chunked bodies cycle through three states: "5\r\nhello\r\n" sets remaining_ to 5, hands out
// "hello", checks the empty line and expects the next size. Data is handled inside the switch,
// lines below it.
Pavona::Core::Task<std::string_view> ResponseReader::read_body_some(Stream& stream) {
  while (true) {
    switch (state_) {
      case State::Done: co_return std::string_view{};
      case State::Length:
      case State::ChunkData: {
        if (begin_ == end_) {
          // A peer may hold back the body's next short segment (the first after the head, the
          // last of the answer) until what it sent before is acknowledged.
          stream.acknowledge_now();
          bool more = co_await fill(stream, capacity_);
          if (!more) throw ProtocolError("Unexpected end of http response body");
        }
        // Bytes past remaining_ stay buffered: they belong to the chunk framing, or make
        // reusable() false. The piece is never empty here, which matters because an empty one
        // tells the caller the body is over.
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, remaining_));
        remaining_ -= n;
        if (remaining_ == 0) state_ = state_ == State::Length ? State::Done : State::ChunkDataEnd;
        co_return take(n);
      }
      case State::UntilClose: {
        if (begin_ == end_) {
          bool more = co_await fill(stream, capacity_);
          if (!more) {
            state_ = State::Done;
            co_return std::string_view{};
          }
        }
        co_return take(end_ - begin_);
      }
      case State::ChunkSize:
      case State::ChunkDataEnd:
      case State::Trailer: break;
    }
    const std::size_t line_start = begin_;
    std::optional<std::string_view> line = buffer_ ? take_line() : std::nullopt;
    if (!line) {
      if (buffered() > kMaxLine) throw ProtocolError("Invalid chunked body: line too long");
      // An unfinished line of at most 8 KiB fits the buffer once compacted, so this needs no
      // growth.
      bool more = co_await fill(stream, capacity_);
      if (!more) throw ProtocolError("Unexpected end of http response body");
      continue;
    }
    spend(begin_ - line_start);
    if (state_ == State::ChunkSize) {
      // Extensions and blanks are cut off: "1a;x=y" becomes "1a", a chunk of 26 bytes.
      std::string_view size = line->substr(0, line->find(';'));
      size = size.substr(0, size.find_first_of(" \t"));
      std::uint64_t value = 0;
      auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value, 16);
      // At most 15 hex digits, leading zeros included, keep the size below 2^60.
      if (size.empty() || size.size() > 15 || error != std::errc{} || end != size.data() + size.size())
        throw ProtocolError("Invalid chunk size");
      remaining_ = value;
      state_ = value == 0 ? State::Trailer : State::ChunkData;
    } else if (state_ == State::ChunkDataEnd) {
      if (!line->empty()) throw ProtocolError("Invalid chunked body");
      state_ = State::ChunkSize;
    } else if (line->empty()) {
      state_ = State::Done;  // trailer fields, if any, are not used
    } else if ((trailer_size_ += line->size()) > kMaxTrailer) {
      throw ProtocolError("Invalid chunked body: trailer too large");
    }
  }
}

}  // namespace Pavona::HttpClient::detail
