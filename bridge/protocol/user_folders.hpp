#pragma once
// The user's folders as the XDG base-directory rules name them. The bridge has no GLib, so
// it reads the variables itself.
#include <filesystem>

namespace UserFolders {

// The user's home folder: $HOME when it is an absolute path, else the password database's
// entry. Throws std::runtime_error when neither names one.
std::filesystem::path home();

// $XDG_DATA_HOME when it is an absolute path, else home() + ".local/share".
std::filesystem::path dataHome();

// $XDG_CONFIG_HOME when it is an absolute path, else home() + ".config".
std::filesystem::path configHome();

}  // namespace UserFolders
