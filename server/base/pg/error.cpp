/*
 * Builds the base error, moving the SQLSTATE, detail and hint strings into the exception.
 */
#include "server/base/pg/error.hpp"

#include <utility>

namespace Pavona::Pg {

Error::Error(const std::string& message, std::string sqlstate, std::string detail, std::string hint)
    : std::runtime_error(message), sqlstate_(std::move(sqlstate)), detail_(std::move(detail)), hint_(std::move(hint)) {}

}  // namespace Pavona::Pg
