/*
 * Builds the text of the application's desktop entry, writes it to the applications folder and
 * makes the application the default handler of its link scheme. text() escapes both paths and
 * gives nothing when either holds a control character, which install() turns into an exception
 * before it touches the disk. Registration comes after the write because GIO loads the entry from
 * the file.
 */
#include "app/shell/desktop_entry.hpp"

#include "app/platform/glib_owners.hpp"
#include "app/supervisor/resource_bundle.hpp"
#include "lib/files/bounded_read.hpp"
#include "lib/files/private_files.hpp"
#include "lib/files/xdg_folders.hpp"

#include <gio/gdesktopappinfo.h>

#include <stdexcept>

namespace Nimbrel::DesktopEntry {

namespace {

// One argument of Exec: quoted, with the characters the quoting reserves escaped, then
// escaped again as the entry's string values are, and "%" doubled as field codes ask.
std::optional<std::string> execArgument(const std::string& argument) {
  // Two layers: the first loop quotes, the second doubles each backslash for the entry's string
  // format. A path part a$b becomes a\$b and then a\\$b; a single backslash ends as four, and 50%
  // as 50%%.
  std::string quoted = "\"";
  for (const char c : argument) {
    // A raw line break would end the value and let the rest be read as another line of the entry.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// An icon path is not a command line, so it needs neither quotes nor doubled percent signs.
std::optional<std::string> plainValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

std::optional<std::string> text(const std::filesystem::path& executable, const std::filesystem::path& icon) {
  const std::optional<std::string> exec = execArgument(executable.string());
  const std::optional<std::string> iconValue = plainValue(icon.string());
  if (!exec || !iconValue) return std::nullopt;
  // The %u is added outside execArgument(), so its percent sign stays single and the launcher can
  // put the link there.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Nimbrel\n"
         "Comment=A private video library on this computer\n"
         "Exec=" +
         *exec +
         " %u\n"
         "Icon=" +
         *iconValue +
         "\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Video;\n"
         "MimeType=" +
         schemeType +
         ";\n"
         "StartupNotify=true\n";
}

void install(const std::filesystem::path& executable, const std::filesystem::path& resources,
             std::optional<std::filesystem::path> applications) {
  const std::filesystem::path icon = resources / ResourceBundle::folderName / "Brand" / "home-logo.png";
  const std::optional<std::string> entry = text(executable, icon);
  if (!entry) throw std::runtime_error("the program's path cannot be written in a desktop entry");
  const std::filesystem::path folder = applications.value_or(Files::XdgFolders::data_home() / "applications");
  Files::create_folders(folder, 0700);
  const std::filesystem::path file = folder / fileName;
  // An unchanged entry ends the work here, with no new write and no new registration.
  if (Files::try_read_bounded(file, 64 * 1024) == entry) return;
  Files::write_atomically(file, *entry, 0644);
  // GIO finds the entry by its id in the applications folders; one given elsewhere (tests) is
  // written only.
  if (applications) return;
  const Platform::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(fileName));
  if (!info) return;
  GError* error = nullptr;
  const bool registered = g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), schemeType, &error);
  if (!registered) {
    // Copied before g_clear_error() frees the message.
    const std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("the nimbrel scheme could not be registered: " + message);
  }
}

}  // namespace Nimbrel::DesktopEntry
