/*
 * Walks the arguments once, from left to right, and collects them in a CommandLine; an error does
 * not stop the walk, and a later one replaces its message.
 */
#include "app/shell/command_line.hpp"

namespace Nimbrel::Shell {

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
  CommandLine options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // False for the last argument: a closing "--ports" falls through to the last branch and is
    // reported as unknown.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--background") {
      options.background = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--install-desktop-entry") {
      options.installDesktopEntry = true;
    } else if (arg == "--data-root" && hasValue) {
      options.dataRoot = std::filesystem::absolute(args[++i]);
    } else if (arg == "--ports" && hasValue) {
      options.ports = parseServicePorts(args[++i]);
      if (!options.ports) options.error = "--ports takes three ports: WEB,DATABASE,COMPANION";
    } else if (arg.starts_with("nimbrel:")) {
      options.links.push_back(arg);
    } else {
      options.error = "unknown argument " + arg;
    }
  }
  return options;
}

}  // namespace Nimbrel::Shell
