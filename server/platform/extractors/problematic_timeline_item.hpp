#pragma once
// The place of a list entry whose renderer was recognised but could not be read. Pages and
// the JSON API show it as an error card built from the captured error.
#include <exception>
#include <string>

namespace Pavona {

struct ProblematicTimelineItem {
  // Keeps the error and draws a fresh id: 8 bytes from the system's random source as 16
  // lowercase hexadecimal characters, a new one for every placeholder.
  explicit ProblematicTimelineItem(std::exception_ptr error);

  std::exception_ptr parse_exception;
  std::string id;

  // The captured error's message ("" when it has none) and its type's name.
  std::string message() const;
  std::string error_kind() const;
};

}  // namespace Pavona
