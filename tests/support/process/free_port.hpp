#pragma once
// A free loopback port for a program a test starts.
#include <cstdint>

namespace TestSupport {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call. Another process
// may take it before the program binds it, so a caller tries a new port when the program
// ends without listening. Throws std::runtime_error when the system gives none.
std::uint16_t free_loopback_port();

}  // namespace TestSupport
