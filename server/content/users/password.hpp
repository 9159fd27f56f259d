#pragma once
// Account passwords as bcrypt texts ("$2a$10$" followed by 22 salt and 31 hash characters).
// Both functions take about a tenth of a second of CPU: the server calls them through
// password_queue(), never on the loop thread.
#include "server/base/core/blocking_queue.hpp"

#include <cstddef>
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

// The threads that hash passwords, apart from the pool the platform client decodes and parses
// on, so that a flood of sign-ins delays no page; at most kPasswordJobs waiting (about half a
// second's work), beyond which a sign-in is refused (Core::QueueFull) rather than queued.
inline constexpr int kPasswordThreads = 2;
inline constexpr std::size_t kPasswordJobs = 16;
// The places of the queue that a new password's hashing (a registration) leaves to sign-ins,
// so that registrations, however many, never refuse a sign-in.
inline constexpr std::size_t kSignInReserve = kPasswordJobs / 2;
Core::BlockingQueue& password_queue();

}  // namespace Pavona::Users
