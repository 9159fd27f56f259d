#pragma once
// Markup the server composes at run time from a template it trusts and values from outside.
// The template is markup written in the program or a value of the translation tables; every
// value put into it is HTML-escaped here. This is the one way outside text enters markup that
// is then written as it stands: the pages take it as Html::Markup
// (server/pages/kit/html.hpp), and an error carries it as a message composed as markup
// (ServerException, server/base/errors/exceptions.hpp).
#include <string>
#include <string_view>
#include <utility>

namespace Pavona {

class ComposedHtml;

// `html_template` with every "`x`" in it replaced by `value`, HTML-escaped (html_escape).
ComposedHtml fill_html(std::string_view html_template, std::string_view value);

class ComposedHtml {
 public:
  const std::string& str() const { return html_; }
  // Both pieces, one after the other.
  ComposedHtml& operator+=(const ComposedHtml& more);

 private:
  friend ComposedHtml fill_html(std::string_view html_template, std::string_view value);
  explicit ComposedHtml(std::string html) : html_(std::move(html)) {}

  std::string html_;
};

}  // namespace Pavona
