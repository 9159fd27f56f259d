#include "server/base/process/services.hpp"

#include <stdexcept>

namespace Pavona::Process {

Pg::Pool& Services::database_pool() const {
  if (!database) throw std::logic_error("The server's services have no database pool");
  return *database;
}

}  // namespace Pavona::Process
