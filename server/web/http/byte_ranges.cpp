/*
 * Turns a Range header and a body size into the byte ranges to send, and builds the multipart
 * framing for them. answer_range() reads the whole list before it looks at the size, so a
 * malformed entry decides the answer even when an earlier one lies past the end. A Multipart keeps
 * one boundary for its lifetime, which is what makes its header, part heads, end and computed
 * length agree.
 */
#include "server/web/http/byte_ranges.hpp"

#include "lib/quillon/base64.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>

namespace Pavona::Http {

namespace {

using Kind = RangeAnswer::Kind;

bool read_number(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must fill the whole text: "12x", a sign, a space or a value beyond 64 bits is
  // refused.
  return ec == std::errc{} && end == text.data() + text.size();
}

struct Entry {
  bool suffix = false;
  bool open = false;  // "first-": to the end
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // the count for a suffix
};

bool read_entry(std::string_view text, Entry& entry) {
  // Splits at the first dash: "0-499" sets both ends, "500-" is open and "-200" is a suffix of 200
  // bytes. "-" alone and "5-3" fail.
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view left = text.substr(0, dash);
  const std::string_view right = text.substr(dash + 1);
  if (left.empty()) {
    entry.suffix = true;
    return read_number(right, entry.last);
  }
  if (!read_number(left, entry.first)) return false;
  if (right.empty()) {
    entry.open = true;
    return true;
  }
  return read_number(right, entry.last) && entry.first <= entry.last;
}

std::string base10(std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion always fits.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  return {digits, end};
}

}  // namespace

RangeAnswer answer_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  RangeAnswer answer;
  if (!header.starts_with(kUnit)) {
    answer.kind = Kind::Unsatisfiable;
    return answer;
  }
  std::string_view list = header.substr(kUnit.size());
  std::vector<Entry> entries;
  while (true) {
    const std::size_t comma = list.find(',');
    Entry entry;
    if (!read_entry(list.substr(0, comma), entry)) {
      answer.kind = Kind::Invalid;
      return answer;
    }
    entries.push_back(entry);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
    while (list.starts_with(' ')) list.remove_prefix(1);
  }
  // Returns with the kind the answer was created with and before a range is added. The list is
  // already parsed, so a malformed entry still gives Invalid, however long the list.
  if (entries.size() > kMaxRanges) return answer;

  // Handled apart because size - 1 below would wrap around for an empty body.
  if (size == 0) {
    for (const Entry& entry : entries)
      if (!entry.suffix && entry.first != 0) {
        answer.kind = Kind::Invalid;
        return answer;
      }
    if (entries.size() > 1) answer.kind = Kind::Unsatisfiable;
    return answer;
  }
  for (const Entry& entry : entries) {
    ByteRange range;
    if (entry.suffix) {
      // With a size of 1000, "-200" gives 800 to 999 and "-5000" the whole body. "-0" sets first
      // to the size, so the test below rejects it.
      range.first = entry.last == 0 ? size : entry.last >= size ? 0 : size - entry.last;
      range.last = size - 1;
    } else {
      range.first = entry.first;
      // An end past the body is cut to its last byte: "900-2000" of 1000 becomes 900 to 999.
      range.last = entry.open || entry.last >= size ? size - 1 : entry.last;
    }
    // One range that starts past the end rejects the whole request, so the ranges gathered so far
    // are cleared.
    if (range.first >= size) {
      answer.kind = Kind::Unsatisfiable;
      answer.ranges.clear();
      return answer;
    }
    answer.ranges.push_back(range);
  }
  answer.kind = Kind::Partial;
  return answer;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
  return "bytes " + base10(range.first) + "-" + base10(range.last) + "/" + base10(size);
}

Multipart::Multipart(std::string_view content_type, std::uint64_t size) : type_(content_type), size_(size) {
  // 18 bytes are a multiple of 3 and encode to exactly 24 characters; with the 26 dashes the
  // boundary is 50 long, within the 70 that multipart allows.
  unsigned char random[18];
  if (RAND_bytes(random, sizeof random) != 1) throw std::runtime_error("No random bytes for a multipart boundary");
  boundary_.assign(26, '-');
  boundary_ +=
      Quillon::base64_url_encode_unpadded(std::string_view{reinterpret_cast<const char*>(random), sizeof random});
}

std::string Multipart::content_type() const { return "multipart/byteranges; boundary=" + boundary_; }

std::string Multipart::part_head(const ByteRange& range) const {
  std::string head = "--" + boundary_ + "\r\nContent-Range: " + content_range(range, size_) +
                     "\r\nContent-Length: " + base10(range.size()) + "\r\n";
  if (!type_.empty()) head += "Content-Type: " + type_ + "\r\n";
  // The empty line ends the part's headers; the range's bytes must follow directly.
  head += "\r\n";
  return head;
}

std::string Multipart::end() const { return "--" + boundary_ + "--\r\n"; }

// Builds each head just to measure it, since its length varies with the digits in the range. Any
// change to the framing sent must be matched here, or the announced length would be wrong.
std::uint64_t Multipart::length(const std::vector<ByteRange>& ranges) const {
  std::uint64_t total = end().size();
  for (const ByteRange& range : ranges) total += part_head(range).size() + range.size() + part_end().size();
  return total;
}

}  // namespace Pavona::Http
