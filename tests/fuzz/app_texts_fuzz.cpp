// libFuzzer target for what the application reads from outside its program: a translation
// catalogue file of the resource bundle and the software-update feed with its signature. Any
// input must be refused or read within the bounds, and a feed that reads must have a version
// that compares equal to itself and an https address.
#include "app/translations/additional_translations.hpp"
#include "app/updates/update_feed.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace Nimbrel;
  if (const auto catalog = AdditionalTranslations::parseCatalog(input)) {
    for (const auto& [key, value] : *catalog) (void)AdditionalTranslations::translate(key, *catalog);
  }
  if (const auto item = UpdateFeed::parse(input)) {
    if (UpdateFeed::compareVersions(item->version, item->version) != 0) std::abort();
    if (!item->downloadURL.starts_with("https://")) std::abort();
  }
  // The signature check takes any text without failing.
  (void)UpdateFeed::verifySignature(input, input, input.substr(0, 44));
  return 0;
}
