#include "server/pages/kit/html.hpp"

#include "server/base/text/composed_html.hpp"
#include "server/base/text/html_escape.hpp"

namespace Pavona::Html {

Markup::Markup(const ComposedHtml& html) : text_(html.str()) {}

Writer& Writer::open(Literal tag, std::initializer_list<Attr> attrs) {
  out_ += '<';
  out_ += tag.text;
  attributes(attrs);
  out_ += '>';
  return *this;
}

Writer& Writer::close(Literal tag) {
  out_ += "</";
  out_ += tag.text;
  out_ += '>';
  return *this;
}

Writer& Writer::element(Literal tag, std::initializer_list<Attr> attrs, std::string_view content) {
  open(tag, attrs);
  append_html_escaped(out_, content);
  return close(tag);
}

Writer& Writer::element(Literal tag, std::initializer_list<Attr> attrs, const Markup& content) {
  open(tag, attrs);
  out_ += content.str();
  return close(tag);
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

Writer& Writer::raw(Literal content) {
  out_ += content.text;
  return *this;
}

Writer& Writer::json_script(Literal id, std::string_view json) {
  out_ += "<script id=\"";
  append_html_escaped(out_, id.text);
  out_ += "\" type=\"application/json\">";
  out_ += script_safe_json(json);
  out_ += "</script>";
  return *this;
}

Markup Writer::take() { return Markup::trusted(std::exchange(out_, {})); }

void Writer::attributes(std::initializer_list<Attr> attrs) {
  for (const Attr& attr : attrs) {
    out_ += ' ';
    out_ += attr.name_;
    if (attr.bare_) continue;
    out_ += "=\"";
    if (attr.trusted_)
      out_ += attr.value_;
    else
      append_html_escaped(out_, attr.value_);
    out_ += '"';
  }
}

std::string script_safe_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace Pavona::Html
