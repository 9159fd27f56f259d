#pragma once
// The application's command line:
//
//   nimbrel [--background] [--data-root DIR] [--ports WEB,DATABASE,COMPANION] [--trace]
//           [--install-desktop-entry] [nimbrel://open?url=...]
//
// The first argument is the program's name. An unknown argument, an option without its value
// and ports that are not three ports leave `error` set (the line to print after "nimbrel: ").
#include "app/supervisor/service_ports.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Nimbrel::Shell {

struct CommandLine {
  bool background = false;
  bool trace = false;
  bool installDesktopEntry = false;
  // Made absolute against the working folder.
  std::optional<std::filesystem::path> dataRoot;
  std::optional<ServicePorts> ports;
  // "nimbrel:" links, in their order.
  std::vector<std::string> links;
  std::string error;

  static CommandLine parse(const std::vector<std::string>& args);
};

}  // namespace Nimbrel::Shell
