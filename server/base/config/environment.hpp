#pragma once
// Where the loader looks up environment variables. A variable counts as present when it is
// set, also when it is set to the empty text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Pavona {

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment.
Environment process_environment();

// A fixed set of variables.
Environment environment_of(std::map<std::string, std::string, std::less<>> variables);

}  // namespace Pavona
