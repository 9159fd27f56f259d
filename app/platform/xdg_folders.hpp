#pragma once
// The user's base folders of the XDG base-directory rules: $XDG_CONFIG_HOME, $XDG_DATA_HOME
// and $XDG_CACHE_HOME when they hold an absolute path, else ~/.config, ~/.local/share and
// ~/.cache. The home folder is $HOME when absolute, else the password database's entry.
// Read from the environment at each call.
#include <filesystem>

namespace Nimbrel::Platform::XdgFolders {

std::filesystem::path home();
std::filesystem::path configHome();
std::filesystem::path dataHome();
std::filesystem::path cacheHome();

}  // namespace Nimbrel::Platform::XdgFolders
