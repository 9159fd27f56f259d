#pragma once
// Process-wide set-up of libxml2, shared by the parsers and the writer. Internal to lib/xml.
#include <string>

namespace Xml::Library {

// Initialises libxml2 once per process; safe to call from any thread, any number of times.
void ensure_initialised();

// A libxml2 message without its trailing line break.
std::string trimmed(const char* message);

}  // namespace Xml::Library
