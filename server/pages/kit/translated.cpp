/*
 * Wraps translated texts as finished HTML, which is not escaped again later. Table texts and
 * markup arguments therefore pass as they stand, while plain text is escaped on the way in.
 */
#include "server/pages/kit/translated.hpp"

#include "server/base/i18n/text_key.hpp"
#include "server/base/text/composed_html.hpp"
#include "server/base/text/html_escape.hpp"

#include <optional>
#include <string>

namespace Pavona::Frontend {

using Html::Markup;

Markup translated(std::string_view locale, I18n::Key key) { return Markup::trusted(I18n::translate(locale, key)); }

Markup translated(std::string_view locale, I18n::Key key, std::string_view text) {
  return fill_html(I18n::translate(locale, key), text);
}

Markup translated(std::string_view locale, I18n::Key key, const Markup& markup) {
  return Markup::trusted(I18n::translate(locale, key, markup.str()));
}

Markup isolated(std::string_view text) { return Markup::trusted("<bdi>" + html_escape(text) + "</bdi>"); }

Markup translated_or_text(std::string_view locale, std::string_view text) {
  // A text that happens to equal a key comes out as its translation; only the remaining ones are
  // escaped and shown literally.
  if (std::optional<std::string> translation = I18n::translate_if_key(locale, text))
    return Markup::trusted(std::move(*translation));
  return Markup::trusted(html_escape(text));
}

}  // namespace Pavona::Frontend
