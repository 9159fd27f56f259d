#pragma once
// Listening on a UNIX-domain socket instead of host and port. Both fields are required in
// the YAML form.
#include <string>

namespace Pavona {

struct SocketBindingConfig {
  std::string path;
  std::string permissions;  // the socket file's mode as octal digits, such as "777"

  bool operator==(const SocketBindingConfig&) const = default;
};

}  // namespace Pavona
