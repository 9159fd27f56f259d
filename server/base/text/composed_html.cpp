/*
 * Builds markup by escaping the value before it goes into the template's "`x`" places, so the
 * template's own tags stay as written.
 */
#include "server/base/text/composed_html.hpp"

#include "server/base/text/html_escape.hpp"
#include "server/base/text/replace.hpp"

namespace Pavona {

ComposedHtml fill_html(std::string_view html_template, std::string_view value) {
  return ComposedHtml(replace_all(html_template, "`x`", html_escape(value)));
}

ComposedHtml& ComposedHtml::operator+=(const ComposedHtml& more) {
  html_ += more.html_;
  return *this;
}

}  // namespace Pavona
