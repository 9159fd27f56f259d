#pragma once
// Range requests (RFC 9110 section 14): how to answer a "Range" header for content of a known
// size, and the parts of a multipart/byteranges body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Http {

// Bytes `first` to `last`, both included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  std::uint64_t size() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

struct RangeAnswer {
  enum class Kind {
    Whole,          // 200 with the whole content
    Partial,        // 206 with `ranges`
    Invalid,        // 400
    Unsatisfiable,  // 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::Whole;
  std::vector<ByteRange> ranges;  // Partial: in the order asked, each clipped to the content
};

// More ranges than this in one header are not answered part by part: the whole content is.
inline constexpr std::size_t kMaxRanges = 64;

// The answer to `header` for content of `size` bytes. A unit other than "bytes", or a range
// that starts at or past the end, is Unsatisfiable. The list after "bytes=" holds entries
// "first-last", "first-" and "-count" (the last count bytes) separated by "," and optional
// blanks after it; an entry of another form, a number that is not a decimal integer, or a
// first byte past the last makes the header Invalid. Empty content has only the range 0-0
// (a "-count" entry stands for it): asked once it is Whole, more often Unsatisfiable.
RangeAnswer answer_range(std::string_view header, std::uint64_t size);

// "bytes first-last/size".
std::string content_range(const ByteRange& range, std::uint64_t size);

// The body of a 206 answer with several ranges: for each range a part head, the range's
// bytes and part_end(); after the last one end().
class Multipart {
 public:
  // `content_type` is the content's own type ("" for none); the boundary is random.
  Multipart(std::string_view content_type, std::uint64_t size);

  const std::string& boundary() const { return boundary_; }
  // "multipart/byteranges; boundary=..." for the answer's Content-Type.
  std::string content_type() const;
  std::string part_head(const ByteRange& range) const;
  static constexpr std::string_view part_end() { return "\r\n"; }
  std::string end() const;
  // The length of the whole body for `ranges`.
  std::uint64_t length(const std::vector<ByteRange>& ranges) const;

 private:
  std::string boundary_;
  std::string type_;
  std::uint64_t size_;
};

}  // namespace Pavona::Http
