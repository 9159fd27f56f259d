/*
 * Each concrete error answers with a string literal, so the returned view stays valid after the
 * exception is gone.
 */
#include "server/errors/exceptions.hpp"

namespace Pavona {

std::string_view InfoException::type_name() const { return "InfoException"; }
std::string_view NotFoundException::type_name() const { return "NotFoundException"; }
std::string_view BrokenTubeException::type_name() const { return "BrokenTubeException"; }

}  // namespace Pavona
