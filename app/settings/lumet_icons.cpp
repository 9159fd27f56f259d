/*
 * Reads a folder of SVG files into a table, keeps the bundle's table for the life of the process,
 * and serves lookups and recolouring from it.
 */
#include "app/settings/lumet_icons.hpp"

#include "app/supervisor/resource_bundle.hpp"
#include "app/translations/text_edits.hpp"
#include "lib/files/bounded_read.hpp"

namespace Nimbrel::LumetIcons {

Table load(const std::filesystem::path& folder) {
  Table table;
  std::error_code ec;
  // The error_code overloads keep this from throwing: a folder that cannot be opened gives an
  // empty table, and an error midway ends the loop with the icons read so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& file = it->path();
    if (file.extension() != ".svg") continue;
    if (std::optional<std::string> text = Files::try_read_bounded(file, kMaxIconBytes))
      table.emplace(file.stem().string(), std::move(*text));
  }
  return table;
}

const Table& images() {
  // A missing bundle is remembered as well: the empty table stays until the process ends.
  static const Table table = [] {
    const std::optional<std::filesystem::path> bundle = ResourceBundle::location();
    return bundle ? load(*bundle / "Icons") : Table{};
  }();
  return table;
}

std::optional<std::string> svg(std::string_view name) {
  const Table& table = images();
  if (const auto found = table.find(name); found != table.end()) return found->second;
  if (const auto found = table.find(fallback); found != table.end()) return found->second;
  return std::nullopt;
}

std::string tinted(std::string_view svg, std::string_view color) {
  return Text::replaceAll(svg, "currentColor", color);
}

}  // namespace Nimbrel::LumetIcons
