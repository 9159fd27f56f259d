/*
 * Puts the pattern and the reason into the what() text, and also stores the reason (with the
 * offset, for compile errors) so that callers need not parse the message.
 */
#include "lib/regex/error.hpp"

namespace Regex {

CompileError::CompileError(std::string_view pattern, std::string_view reason, std::size_t offset)
    : Error("Regex: cannot compile \"" + std::string(pattern) + "\": " + std::string(reason) + " at offset " +
            std::to_string(offset)),
      reason_(reason),
      offset_(offset) {}

MatchError::MatchError(std::string_view pattern, std::string_view reason)
    : Error("Regex: matching \"" + std::string(pattern) + "\" failed: " + std::string(reason)), reason_(reason) {}

}  // namespace Regex
