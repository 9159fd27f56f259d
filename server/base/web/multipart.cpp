#include "server/base/web/multipart.hpp"

#include "server/base/web/iequals.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace Pavona::Web {

namespace {

std::string_view trimmed_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters of a header value after its first ";": `name` (compared without regard to
// case), unquoted; backslash escapes inside quotes are taken as the character they escape.
std::optional<std::string> parameter(std::string_view value, std::string_view name) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = trimmed_value(value.substr(at + 1));
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trimmed_value(rest.substr(0, equals));
    rest = trimmed_value(rest.substr(equals + 1));
    std::string text;
    std::size_t end = 0;
    if (!rest.empty() && rest.front() == '"') {
      end = 1;
      while (end < rest.size() && rest[end] != '"') {
        if (rest[end] == '\\' && end + 1 < rest.size()) ++end;
        text += rest[end++];
      }
      if (end >= rest.size()) throw MultipartError("unterminated quoted parameter");
      ++end;
    } else {
      end = rest.find(';');
      if (end == std::string_view::npos) end = rest.size();
      text = std::string(trimmed_value(rest.substr(0, end)));
    }
    if (iequals(key, name)) return text;
    const std::size_t next = rest.find(';', end);
    if (next == std::string_view::npos) return std::nullopt;
    value = rest.substr(next);
    at = 0;
  }
  return std::nullopt;
}

struct PartHeaders {
  std::optional<std::string> name;
  std::string filename;
  std::optional<std::string> content_type;
};

PartHeaders read_headers(std::string_view block) {
  PartHeaders headers;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) throw MultipartError("part header without a colon");
    const std::string_view field = trimmed_value(line.substr(0, colon));
    const std::string_view value = trimmed_value(line.substr(colon + 1));
    if (iequals(field, "Content-Disposition")) {
      const std::string_view kind = trimmed_value(value.substr(0, value.find(';')));
      if (!iequals(kind, "form-data")) throw MultipartError("part that is not form-data");
      headers.name = parameter(value, "name");
      headers.filename = parameter(value, "filename").value_or("");
    } else if (iequals(field, "Content-Type")) {
      headers.content_type = std::string(value);
    }
  }
  return headers;
}

// Finds the delimiter (CRLF, "--" and the boundary) in a body in one pass, in time linear in the
// body whatever it holds. string_view::find takes every CR of the body for a possible start and
// pays a library call there: a body of CRs alone, the largest admitted, held the loop for most
// of a second. Every match starts at the delimiter's CR, its only one (a boundary holds no line
// break), so the search moves from CR to CR; and from each window it also skips as far as the
// window's last byte allows (Horspool's rule), which passes most of any body without a look.
class DelimiterFinder {
 public:
  explicit DelimiterFinder(std::string_view boundary) : delimiter_("\r\n--" + std::string(boundary)) {
    const std::size_t m = delimiter_.size();
    skip_.fill(m);
    for (std::size_t k = 0; k + 1 < m; ++k) skip_[static_cast<unsigned char>(delimiter_[k])] = m - 1 - k;
    std::memcpy(&head_, delimiter_.data(), sizeof head_);
  }

  std::size_t size() const { return delimiter_.size(); }

  // The first delimiter of `body` at or after `from`; npos when there is none.
  std::size_t find(std::string_view body, std::size_t from) const {
    const std::size_t m = delimiter_.size();
    if (body.size() < m) return std::string_view::npos;
    const char* data = body.data();
    const std::size_t end = body.size() - m + 1;  // a match starts before it
    const unsigned char last = static_cast<unsigned char>(delimiter_[m - 1]);
    std::size_t at = from;
    while (at < end) {
      if (data[at] != '\r') {
        // Near CRs are found in line, far ones by memchr.
        const std::size_t near = std::min(end, at + 16);
        while (++at < near && data[at] != '\r') {
        }
        if (at == near) {
          if (at == end) return std::string_view::npos;
          const void* cr = std::memchr(data + at, '\r', end - at);
          if (!cr) return std::string_view::npos;
          at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        }
      }
      const unsigned char tail = static_cast<unsigned char>(data[at + m - 1]);
      if (tail == last && same_rest(data + at)) return at;
      at += skip_[tail];
    }
    return std::string_view::npos;
  }

 private:
  // Whether the delimiter stands at `text`, given its last byte: a word at a time, so that a
  // near miss costs no call.
  bool same_rest(const char* text) const {
    std::uint32_t head;
    std::memcpy(&head, text, sizeof head);
    if (head != head_) return false;
    const std::size_t m = delimiter_.size() - 1;
    std::size_t k = sizeof head;
    for (; k + 8 <= m; k += 8) {
      std::uint64_t a, b;
      std::memcpy(&a, text + k, 8);
      std::memcpy(&b, delimiter_.data() + k, 8);
      if (a != b) return false;
    }
    for (; k < m; ++k)
      if (text[k] != delimiter_[k]) return false;
    return true;
  }

  std::string delimiter_;
  std::array<std::size_t, 256> skip_;
  std::uint32_t head_ = 0;
};

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
  const std::string_view type = trimmed_value(content_type.substr(0, content_type.find(';')));
  if (!iequals(type, "multipart/form-data")) throw MultipartError("not a multipart/form-data body");
  std::optional<std::string> boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) throw MultipartError("no usable boundary");
  return std::move(*boundary);
}

std::vector<MultipartPart> read_multipart(std::string_view body, std::string_view boundary) {
  const DelimiterFinder delimiter(boundary);
  // The first boundary may open the body without a line break before it.
  std::size_t at;
  if (body.starts_with("--") && body.substr(2).starts_with(boundary)) {
    at = boundary.size() + 2;
  } else {
    const std::size_t first = delimiter.find(body, 0);
    if (first == std::string_view::npos) throw MultipartError("no boundary in the body");
    at = first + delimiter.size();
  }
  std::vector<MultipartPart> parts;
  while (true) {
    // After a boundary: "--" closes the body, else the rest of the line (blanks) and CRLF.
    if (body.substr(at, 2) == "--") return parts;
    const std::size_t line_end = body.find("\r\n", at);
    if (line_end == std::string_view::npos) throw MultipartError("body without its closing boundary");
    if (!trimmed_value(body.substr(at, line_end - at)).empty()) throw MultipartError("text after a boundary");
    at = line_end + 2;
    if (parts.size() == kMaxMultipartParts) throw MultipartError("too many parts");

    std::size_t headers_end;
    if (body.substr(at, 2) == "\r\n") {
      headers_end = at;
    } else {
      headers_end = body.find("\r\n\r\n", at);
      if (headers_end == std::string_view::npos) throw MultipartError("part without the end of its headers");
      headers_end += 2;
    }
    if (headers_end - at > kMaxPartHeaderSize) throw MultipartError("part headers too long");
    PartHeaders headers = read_headers(body.substr(at, headers_end - at));
    if (!headers.name) throw MultipartError("part without a name");
    const std::size_t content = headers_end + 2;
    const std::size_t next = content > body.size() ? std::string_view::npos : delimiter.find(body, content);
    if (next == std::string_view::npos) throw MultipartError("body without its closing boundary");
    const std::string_view part_body = body.substr(content, next - content);
    parts.push_back(
        {std::move(*headers.name), std::move(headers.filename), std::move(headers.content_type), part_body});
    at = next + delimiter.size();
  }
}

std::optional<std::string> leading_multipart_field(std::string_view start, std::string_view boundary,
                                                   std::string_view name) {
  const DelimiterFinder delimiter(boundary);
  std::size_t from = 0;
  if (start.starts_with("--") && start.substr(2).starts_with(boundary)) {
    from = boundary.size() + 2;
  } else {
    const std::size_t first = delimiter.find(start, 0);
    if (first == std::string_view::npos) return std::nullopt;
    from = first + delimiter.size();
  }
  const std::size_t end = delimiter.find(start, from);
  if (end == std::string_view::npos) return std::nullopt;
  // The first part alone, closed as a whole body is.
  std::string first(start.substr(0, end));
  first += "\r\n--";
  first += boundary;
  first += "--";
  std::vector<MultipartPart> parts;
  try {
    parts = read_multipart(first, boundary);
  } catch (const MultipartError&) {
    return std::nullopt;
  }
  if (parts.size() != 1 || parts.front().name != name || !parts.front().filename.empty()) return std::nullopt;
  return std::string(parts.front().body);
}

}  // namespace Pavona::Web
