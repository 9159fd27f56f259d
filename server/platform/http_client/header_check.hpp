#pragma once
// The check the client's header fields run on add and set: a name must be an HTTP token and a
// value must hold no control character but tab, so no field can inject a line into a message.
#include <string_view>

namespace Pavona::HttpClient {

// Throws RequestError with the reason Web::field_fault gives for a field that fails.
void check_header_field(std::string_view name, std::string_view value);

}  // namespace Pavona::HttpClient
