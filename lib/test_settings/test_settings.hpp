#pragma once
// Settings that only test runs give, through environment variables named NIMBREL_TEST_...:
// each shortens a wait the programs make outside tests (a job's minute, a keep-alive's pause,
// the browser host's wait for a reply), so that a test of what follows the wait takes
// seconds. Unset, a program keeps its own value.
#include <chrono>
#include <optional>
#include <string_view>

namespace TestSettings {

// Whole seconds from 1 to `most` in `text`, the value of the variable `name`. Nothing when
// `text` is null or empty; throws std::invalid_argument naming the variable for any other text.
std::optional<std::chrono::seconds> seconds(std::string_view name, const char* text, int most);

// seconds() of the variable `name` in this process's environment.
std::optional<std::chrono::seconds> seconds_of(const char* name, int most);

}  // namespace TestSettings
