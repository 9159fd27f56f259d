#pragma once
// The parts of a multipart/form-data body (the upload of a form with file inputs). Bodies are
// bytes: a part's content is kept exactly as sent, NUL bytes and all, so a zip archive comes
// through whole.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Pavona::Web {

// A body or Content-Type that is no readable multipart/form-data.
class MultipartError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct MultipartPart {
  std::string name;                         // of its Content-Disposition
  std::string filename;                     // of its Content-Disposition; empty when absent
  std::optional<std::string> content_type;  // its Content-Type header as sent, when it has one
  std::string_view body;                    // a view into the body handed to read_multipart
};

// More parts, or a longer header block of one part, are refused.
inline constexpr std::size_t kMaxMultipartParts = 64;
inline constexpr std::size_t kMaxPartHeaderSize = 8 * 1024;

// The boundary of a Content-Type "multipart/form-data; boundary=..." (quoted or not).
// Throws MultipartError for another type or a missing or overlong (over 70 bytes) boundary.
std::string multipart_boundary(std::string_view content_type);

// The parts of `body`, in order. Throws MultipartError for a body without its first
// boundary or its closing one, a part without a blank line after its headers, a header block
// over kMaxPartHeaderSize, more than kMaxMultipartParts parts, or a part without a
// Content-Disposition "form-data" name.
std::vector<MultipartPart> read_multipart(std::string_view body, std::string_view boundary);

// The content of the first part of a body that begins with `start` when that part is the field
// `name` (no file) and ends within `start`; nothing otherwise, or when the part cannot be read.
// For a form that puts a field first so that it can be checked before the rest is read.
std::optional<std::string> leading_multipart_field(std::string_view start, std::string_view boundary,
                                                   std::string_view name);

}  // namespace Pavona::Web
