/*
 * Composes the message of each text failure and hands it to TextError, so a handler for the base
 * class can read it through what().
 */
#include "server/base/text/text_errors.hpp"

namespace Pavona {

// The views are copied into the message, so the exception can outlive the text it quotes.
InvalidNumber::InvalidNumber(std::string_view type, std::string_view text)
    : TextError("Invalid " + std::string(type) + ": \"" + std::string(text) + "\"") {}

ArithmeticOverflow::ArithmeticOverflow() : TextError("Arithmetic overflow") {}

UnparsableDate::UnparsableDate(std::string_view text) : TextError("Could not parse " + std::string(text)) {}

NilAssertion::NilAssertion(std::string_view what) : TextError("Nil assertion failed: " + std::string(what)) {}

}  // namespace Pavona
