#pragma once
// The HTML writer of the server's pages. Everything a page writes goes through one Writer
// into one buffer, and every text is HTML-escaped unless its type says it is markup:
//   - Literal: markup spelled out in the program (a compile-time string, nothing else);
//   - Markup: trusted markup known only at run time (translated texts, the configured
//     banner, the output of another Writer, a template filled with escaped outside values by
//     fill_html, server/base/text/composed_html.hpp).
// Request values, platform texts and error messages are plain strings and are escaped, in
// element content and in attribute values alike.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace Pavona {
class ComposedHtml;
}

namespace Pavona::Html {

// Markup written in the program's source. The constructor accepts only constant
// expressions, so no run-time text can pass for one.
struct Literal {
  consteval Literal(const char* text) : text(text) {}  // NOLINT: implicit on purpose
  std::string_view text;
};

// Markup the server trusts although it is made at run time.
class Markup {
 public:
  Markup() = default;
  Markup(Literal literal) : text_(literal.text) {}  // NOLINT: implicit on purpose
  Markup(const ComposedHtml& html);                 // NOLINT: implicit on purpose
  // `text` is written as it stands: the caller vouches that it holds no outside input.
  static Markup trusted(std::string text) {
    Markup markup;
    markup.text_ = std::move(text);
    return markup;
  }

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

// The text holds none of the characters that HTML escaping replaces.
constexpr bool needs_no_escape(std::string_view text) {
  for (const char c : text)
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  return true;
}

// One attribute of an element: a plain value is escaped, a Markup value written as it
// stands, a bare attribute has no value. A value spelled out in the program is looked at
// when compiling: written as it stands when nothing in it needs escaping, else escaped.
class Attr {
 public:
  Attr(Literal name, std::string_view value) : name_(name.text), value_(value) {}
  template <std::size_t N>
  consteval Attr(Literal name, const char (&value)[N])  // NOLINT: arrays of string literals
      : name_(name.text), value_(value, N - 1), trusted_(needs_no_escape(value_)) {}
  Attr(Literal name, const Markup& value) : name_(name.text), value_(value.str()), trusted_(true) {}
  static Attr bare(Literal name) { return Attr(name); }

 private:
  friend class Writer;
  explicit Attr(Literal name) : name_(name.text), bare_(true) {}

  std::string_view name_;
  std::string_view value_;
  bool trusted_ = false;
  bool bare_ = false;
};

class Staged;

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::size_t capacity) { out_.reserve(capacity); }

  // "<tag attr="value" ...>"; also the whole of a void element such as `meta` or `input`.
  Writer& open(Literal tag, std::initializer_list<Attr> attributes = {});
  Writer& close(Literal tag);
  // An element holding one text (escaped) or one piece of markup.
  Writer& element(Literal tag, std::initializer_list<Attr> attributes, std::string_view text);
  Writer& element(Literal tag, std::initializer_list<Attr> attributes, const Markup& content);

  Writer& text(std::string_view text);
  Writer& number(std::int64_t value);
  Writer& markup(const Markup& markup);
  Writer& raw(Literal markup);
  // `markup` placed where the buffer ended when it was `at` bytes long, before what follows.
  Writer& insert(std::size_t at, const Markup& markup);

  // A `script` element of type "application/json" with the id, holding `json` (a JSON
  // document) with "<", ">", "&", U+2028 and U+2029 written as \u escapes, so no text inside
  // it can end the element or break the script that reads it.
  Writer& json_script(Literal id, std::string_view json);

  // The buffer itself, for a writer of many small pieces (a list's cards) that appends fixed
  // runs as they stand and escapes or encodes every other value itself: what it appends is
  // trusted as Markup::trusted is.
  std::string& trusted_buffer() { return out_; }

  const std::string& str() const { return out_; }
  // The buffer as markup; the writer is empty afterwards.
  Markup take();
  // The buffer itself (a finished page); the writer is empty afterwards.
  std::string finish() { return std::exchange(out_, {}); }

 private:
  void attributes(Staged& staged, std::initializer_list<Attr> attributes);

  std::string out_;
};

// `json` (a JSON text) with "<", ">", "&", U+2028 and U+2029 replaced by their \u escapes.
// Outside strings a JSON text holds none of them, so the result reads as the same document.
std::string script_safe_json(std::string_view json);
// The same appended to `out`.
void append_script_safe_json(std::string& out, std::string_view json);

}  // namespace Pavona::Html
