#pragma once
// The bounds the codec enforces on what it reads and writes.
#include <cstddef>

namespace Quillon {

// Deepest nesting of messages: the top-level message is level 0, a message inside one of its
// fields level 1. Real tokens nest a handful of levels.
inline constexpr int kMaxDepth = 32;

// Largest length-delimited field the reader accepts.
inline constexpr std::size_t kMaxFieldSize = 4194304;

}  // namespace Quillon
