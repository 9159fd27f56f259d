/*
 * Composes two messages from their parts: the absent key in quotes, and the nesting bound taken
 * from kMaxDepth.
 */
#include "lib/quillon/error.hpp"

#include "lib/quillon/limits.hpp"

namespace Quillon {

MissingKey::MissingKey(std::string_view key) : Error("Missing hash key: \"" + std::string(key) + "\"") {}

DepthError::DepthError() : Error("Message nested deeper than " + std::to_string(kMaxDepth) + " levels") {}

}  // namespace Quillon
