#pragma once
// The user's base folders as the XDG base-directory rules name them: $XDG_CONFIG_HOME,
// $XDG_DATA_HOME and $XDG_CACHE_HOME when they hold an absolute path, else ~/.config,
// ~/.local/share and ~/.cache. A relative value is ignored, as the rules ask. Read from the
// environment at each call; safe from any thread.
#include <filesystem>

namespace Files::XdgFolders {

// $HOME when it is an absolute path, else the password database's entry. Throws
// std::runtime_error when neither names one.
std::filesystem::path home();

// Each throws as home() does when its variable does not name the folder.
std::filesystem::path config_home();
std::filesystem::path data_home();
std::filesystem::path cache_home();

}  // namespace Files::XdgFolders
