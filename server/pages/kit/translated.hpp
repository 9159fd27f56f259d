#pragma once
// The server's translations as markup, for the pages' texts.
#include "server/base/i18n/text_key.hpp"
#include "server/pages/kit/html.hpp"

#include <string_view>

namespace Pavona::Frontend {

// The translation of `key` in `locale`, as markup: the translation tables are the server's.
Html::Markup translated(std::string_view locale, I18n::Key key);
// The same for a key whose value is one text, with every "`x`" in it replaced by `text`
// escaped (fill_html) or by `markup` as it stands.
Html::Markup translated(std::string_view locale, I18n::Key key, std::string_view text);
Html::Markup translated(std::string_view locale, I18n::Key key, const Html::Markup& markup);
// `text` escaped inside a `bdi` element: an outside text (a title, a name) set in a sentence
// of the server's, isolated from the words around it.
Html::Markup isolated(std::string_view text);
// For a text that may or may not be a translation key (an error message, a menu entry from
// the visitor's preferences): its translation when the tables hold it as a key, else the
// text itself, escaped.
Html::Markup translated_or_text(std::string_view locale, std::string_view text);

}  // namespace Pavona::Frontend
