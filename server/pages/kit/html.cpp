#include "server/pages/kit/html.hpp"

#include "server/base/text/composed_html.hpp"
#include "server/base/text/html_escape.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pavona::Html {

namespace {

// Copies `size` bytes, from sizeof(Word) up to twice that, as two words that may overlap.
template <class Word>
inline void copy_two_words(char* to, const char* from, std::size_t size) {
  Word head, tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
}

// Copies `size` bytes, a short run with fixed-size moves the compiler writes inline: tags,
// names and most values are a few bytes, and a call of memcpy per piece cost more than them.
inline void copy(char* to, const char* from, std::size_t size) {
  if (size >= 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    copy_two_words<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    copy_two_words<std::uint32_t>(to, from, size);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace

// The pieces of one element gathered on the stack and appended to the buffer at once: an
// append of the string per piece, out of line, cost more than the pieces.
class Staged {
 public:
  explicit Staged(std::string& out) : out_(out) {}
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  void add(std::string_view piece) {
    if (piece.size() > kRoom - used_) {
      flush();
      if (piece.size() > kRoom) {
        out_.append(piece);
        return;
      }
    }
    copy(room_ + used_, piece.data(), piece.size());
    used_ += piece.size();
  }
  void add(char c) {
    if (used_ == kRoom) flush();
    room_[used_++] = c;
  }
  // Appends what is gathered; before anything is appended to the buffer otherwise.
  std::string& flush() {
    out_.append(room_, used_);
    used_ = 0;
    return out_;
  }

 private:
  static constexpr std::size_t kRoom = 480;
  std::string& out_;
  std::size_t used_ = 0;
  char room_[kRoom];
};

Markup::Markup(const ComposedHtml& html) : text_(html.str()) {}

Writer& Writer::open(Literal tag, std::initializer_list<Attr> attrs) {
  Staged staged(out_);
  staged.add('<');
  staged.add(tag.text);
  attributes(staged, attrs);
  staged.add('>');
  staged.flush();
  return *this;
}

Writer& Writer::close(Literal tag) {
  Staged staged(out_);
  staged.add("</");
  staged.add(tag.text);
  staged.add('>');
  staged.flush();
  return *this;
}

Writer& Writer::element(Literal tag, std::initializer_list<Attr> attrs, std::string_view content) {
  Staged staged(out_);
  staged.add('<');
  staged.add(tag.text);
  attributes(staged, attrs);
  staged.add('>');
  append_html_escaped(staged.flush(), content);
  staged.add("</");
  staged.add(tag.text);
  staged.add('>');
  staged.flush();
  return *this;
}

Writer& Writer::element(Literal tag, std::initializer_list<Attr> attrs, const Markup& content) {
  Staged staged(out_);
  staged.add('<');
  staged.add(tag.text);
  attributes(staged, attrs);
  staged.add('>');
  staged.add(content.str());
  staged.add("</");
  staged.add(tag.text);
  staged.add('>');
  staged.flush();
  return *this;
}

Writer& Writer::text(std::string_view content) {
  append_html_escaped(out_, content);
  return *this;
}

Writer& Writer::number(std::int64_t value) {
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::markup(const Markup& content) {
  out_ += content.str();
  return *this;
}

Writer& Writer::insert(std::size_t at, const Markup& content) {
  out_.insert(at, content.str());
  return *this;
}

Writer& Writer::raw(Literal content) {
  out_ += content.text;
  return *this;
}

Writer& Writer::json_script(Literal id, std::string_view json) {
  out_ += "<script id=\"";
  append_html_escaped(out_, id.text);
  out_ += "\" type=\"application/json\">";
  append_script_safe_json(out_, json);
  out_ += "</script>";
  return *this;
}

Markup Writer::take() { return Markup::trusted(std::exchange(out_, {})); }

void Writer::attributes(Staged& staged, std::initializer_list<Attr> attrs) {
  for (const Attr& attr : attrs) {
    staged.add(' ');
    staged.add(attr.name_);
    if (attr.bare_) continue;
    staged.add("=\"");
    if (attr.trusted_)
      staged.add(attr.value_);
    else
      append_html_escaped(staged.flush(), attr.value_);
    staged.add('"');
  }
}

namespace {

// The position of the first of "<", ">", "&" and the lead byte of U+2028 and U+2029 in `text`
// at or after `from`, or text.size().
std::size_t next_script_special(std::string_view text, std::size_t from) {
#if defined(__SSE2__)
  // Sixteen bytes per step: a document is long and holds few of them.
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'),
                lead = _mm_set1_epi8('\xE2');
  while (from + 16 <= text.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lt), _mm_cmpeq_epi8(block, gt)),
                                      _mm_or_si128(_mm_cmpeq_epi8(block, amp), _mm_cmpeq_epi8(block, lead)));
    if (const int mask = _mm_movemask_epi8(hits)) return from + static_cast<std::size_t>(__builtin_ctz(mask));
    from += 16;
  }
#endif
  while (from < text.size() && text[from] != '<' && text[from] != '>' && text[from] != '&' && text[from] != '\xE2')
    ++from;
  return from;
}

}  // namespace

void append_script_safe_json(std::string& out, std::string_view json) {
  // Copies the runs between the characters to replace whole: a document holds few of them.
  std::size_t from = 0;
  for (std::size_t i = next_script_special(json, 0); i < json.size(); i = next_script_special(json, i + 1)) {
    const char c = json[i];
    std::string_view escape;
    std::size_t length = 1;
    if (c == '<') {
      escape = "\\u003c";
    } else if (c == '>') {
      escape = "\\u003e";
    } else if (c == '&') {
      escape = "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      escape = json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      length = 3;
    } else {
      continue;  // a lead byte of another character
    }
    out.append(json.data() + from, i - from).append(escape);
    i += length - 1;
    from = i + 1;
  }
  out.append(json.data() + from, json.size() - from);
}

std::string script_safe_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  append_script_safe_json(out, json);
  return out;
}

}  // namespace Pavona::Html
