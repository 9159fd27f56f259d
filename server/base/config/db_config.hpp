#pragma once
// The parts of the database connection, from which the loader forms the database URL when
// none is given. Every field is required in the YAML form.
#include <cstdint>
#include <string>

namespace Pavona {

struct DBConfig {
  std::string user;
  std::string password;  // may be empty
  std::string host;
  std::int32_t port = 0;
  std::string dbname;

  bool operator==(const DBConfig&) const = default;
};

}  // namespace Pavona
