// The reading of one catalogue file, apart from the rest so that the fuzzers take it alone.
#include "app/platform/strict_json.hpp"
#include "app/translations/additional_translations.hpp"

namespace Nimbrel::AdditionalTranslations {

std::optional<Catalog> parseCatalog(std::string_view bytes) {
  boost::json::value document;
  try {
    document = Platform::decodeJson(bytes, {kMaxCatalogBytes, 1});
  } catch (const Platform::JsonDecodeError&) {
    return std::nullopt;
  }
  const boost::json::object* object = document.if_object();
  if (!object) return std::nullopt;
  Catalog catalog;
  for (const auto& member : *object) {
    const boost::json::string* value = member.value().if_string();
    if (!value) return std::nullopt;
    catalog.emplace(std::string(member.key()), std::string(*value));
  }
  return catalog;
}

}  // namespace Nimbrel::AdditionalTranslations
