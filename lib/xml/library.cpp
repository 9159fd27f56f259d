#include "lib/xml/library.hpp"

#include <libxml/parser.h>

namespace Xml::Library {

void ensure_initialised() {
  // libxml2 must be initialised before two threads first use it at once.
  static const bool initialised = [] {
    xmlInitParser();
    return true;
  }();
  (void)initialised;
}

std::string trimmed(const char* message) {
  std::string text = message ? message : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace Xml::Library
