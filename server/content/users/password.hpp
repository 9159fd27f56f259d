#pragma once
// Account passwords as bcrypt texts ("$2a$10$" followed by 22 salt and 31 hash characters).
// Both functions take about a tenth of a second of CPU: the server calls them through
// Core::run_blocking, never on the loop thread.
#include <string>
#include <string_view>

namespace Pavona::Users {

// bcrypt at cost 10 with a fresh 16-byte salt from the secure random source, so two calls
// with the same password give different texts. The password's bytes are used as given (bcrypt
// reads at most 72 of them). Throws std::invalid_argument for a password holding a NUL byte,
// which bcrypt would take as its end, and std::runtime_error when hashing fails.
std::string hash_password(std::string_view password);

// Whether `password` is the one `bcrypt_text` was made from. False for a text that is not a
// bcrypt text and for a password holding a NUL byte.
bool password_matches(std::string_view password, std::string_view bcrypt_text);

}  // namespace Pavona::Users
