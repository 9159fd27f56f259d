#pragma once
// The payload of a folder dragged in the sidebar: {"folderID":"<UUID>"}, written compactly.
// Reading takes any JSON object whose "folderID" is a UUID in either case (other members
// ignored) and gives the id in upper case; nothing for anything else or text over 4 KiB.
#include <optional>
#include <string>
#include <string_view>

namespace Nimbrel::Window {

std::string encodeFolderDragPayload(std::string_view folderID);
std::optional<std::string> decodeFolderDragPayload(std::string_view text);

}  // namespace Nimbrel::Window
